#include "engine/pass_pipeline.h"

#include <cstring>

namespace {

bool ReadsBack(TestMode mode) { return mode == WriteRead || mode == WriteReadVerify; }

int64_t PassEnd(const OpenPass& pass) {
    const PlannedRequest& last = pass.plan.requests[pass.plan.requestCount - 1];
    return last.offset + last.length;
}

bool SameBlocks(const PassPlan& a, const PassPlan& b) {
    if (a.requestCount != b.requestCount) return false;
    for (uint32_t i = 0; i < a.requestCount; ++i) {
        if (a.requests[i].offset != b.requests[i].offset || a.requests[i].length != b.requests[i].length) return false;
    }
    return true;
}

// Two passes may be in flight together when no byte is another stream's in the other: a
// write of the later one could otherwise land between a write of the earlier one and its
// read-back. The same blocks (burst) are each always the same stream's.
bool MayRunTogether(const OpenPass& open, const OpenPass& next, bool random) {
    if (open.plan.requestCount == 0 || next.plan.requestCount == 0) return true;
    if (SameBlocks(open.plan, next.plan)) return true;
    if (!random) return PassEnd(open) <= next.start || PassEnd(next) <= open.start;
    // Random blocks lie anywhere: each pair is compared.
    for (uint32_t i = 0; i < open.plan.requestCount; ++i) {
        const PlannedRequest& a = open.plan.requests[i];
        for (uint32_t k = 0; k < next.plan.requestCount; ++k) {
            const PlannedRequest& b = next.plan.requests[k];
            if (a.offset < b.offset + b.length && b.offset < a.offset + a.length) return false;
        }
    }
    return true;
}

// Counts every pass at the front whose requests have all finished.
void CountFinishedPasses(TestRun& run) {
    PassPipeline& p = run.pipeline;
    while (p.openCount > 0 && p.passes[p.oldest % MaxOpenPasses].unfinished == 0) {
        const OpenPass& pass = p.passes[p.oldest % MaxOpenPasses];
        if (pass.failed) {
            ++run.errorCount;
        } else {
            run.slotKilobytes += pass.bytes / 1024;
            run.bytesCounted += pass.bytes;
        }
        if (!run.burst && !run.random) run.currentOffset = pass.after;
        ++p.oldest;
        --p.openCount;
    }
}

// Opens the pass after the newest open one; false when it has to wait for the oldest.
bool OpenNextPass(TestRun& run) {
    PassPipeline& p = run.pipeline;
    if (p.openCount == MaxOpenPasses) return false;
    const int64_t start =
        p.openCount == 0 ? run.currentOffset : p.passes[(p.oldest + p.openCount - 1) % MaxOpenPasses].after;
    OpenPass next{};
    if (run.random) {
        if (!p.drawnWaiting) p.drawn = DrawRandomPass(run.offsets, run.streamCount);
        p.drawnWaiting = true;
        next.plan = p.drawn;
        next.start = start;
        next.after = start;
    } else {
        next.plan = PlanPass(start, run.targetSize, run.blockSize, run.streamCount);
        next.start = start;
        next.after = run.burst ? start : NextPassOffset(start, next.plan.advance, run.targetSize);
    }
    next.unfinished = next.plan.requestCount;
    for (uint32_t i = 0; i < p.openCount; ++i) {
        if (!MayRunTogether(p.passes[(p.oldest + i) % MaxOpenPasses], next, run.random)) return false;
    }
    p.drawnWaiting = false;
    p.passes[(p.oldest + p.openCount) % MaxOpenPasses] = next;
    ++p.openCount;
    return true;
}

// The pass the idle stream's next request belongs to, opened if need be; null when the
// stream has to wait for the oldest pass to finish.
OpenPass* PassForIdleStream(TestRun& run, uint32_t stream) {
    PassPipeline& p = run.pipeline;
    for (;;) {
        // Passes counted while it had nothing in them are behind it.
        if (p.streamPass[stream] < p.oldest) p.streamPass[stream] = p.oldest;
        const uint64_t number = p.streamPass[stream];
        if (number >= p.oldest + MaxOpenPasses) return nullptr;
        if (number == p.oldest + p.openCount && !OpenNextPass(run)) return nullptr;
        OpenPass& pass = p.passes[number % MaxOpenPasses];
        if (stream < pass.plan.requestCount) return &pass;
        p.streamPass[stream] = number + 1;  // nothing for it before the end of the target
    }
}

// The stream is done with its pass, well or not.
void FinishStreamPart(TestRun& run, uint32_t stream, bool ok, uint32_t bytes) {
    PassPipeline& p = run.pipeline;
    OpenPass& pass = p.passes[p.streamPass[stream] % MaxOpenPasses];
    if (ok) {
        pass.bytes += bytes;
    } else {
        pass.failed = true;
    }
    --pass.unfinished;
    p.phase[stream] = StreamPhase::Idle;
    ++p.streamPass[stream];
    CountFinishedPasses(run);
}

// Takes the outcome of the stream's completed request. True when its read-back is due.
bool TakeOutcome(TransferOperations& transfers, TestRun& run, uint32_t stream) {
    PassPipeline& p = run.pipeline;
    const OpenPass& pass = p.passes[p.streamPass[stream] % MaxOpenPasses];
    const uint32_t asked = pass.plan.requests[stream].length;
    uint32_t moved = 0;
    // A request that moved fewer bytes than it asked for (a full disk, a file cut short)
    // failed: counting it would report bytes the disk never took, and a short read-back
    // would leave older data in the buffer to be compared.
    const bool ok = transfers.TransferResult(stream, &moved) && moved == asked;
    if (ok) {
        if (!run.untimed) {
            const uint64_t now = transfers.Nanoseconds();
            RecordLatency(run.latency, now > p.issuedAt[stream] ? now - p.issuedAt[stream] : 0);
        }
        ++run.slotRequests;
    }
    if (p.phase[stream] == StreamPhase::Transfer) {
        // A pass that has already failed is not read back.
        if (ok && ReadsBack(run.mode) && !pass.failed) {
            p.written[stream] = moved;
            return true;
        }
        FinishStreamPart(run, stream, ok, moved);
        return false;
    }
    bool good = ok;
    if (good && run.mode == WriteReadVerify) {
        good = ReadBackMatches(transfers.ReadBuffer(stream), transfers.WriteBuffer(stream), asked);
    }
    // The rate counts what was written; the read-back is in the time only.
    FinishStreamPart(run, stream, good, p.written[stream]);
    return false;
}

// Starts the stream's next request: its part of the next pass, or the read-back that is
// due. A request that ends at once is taken at once, and its read-back started; the stream
// then waits for the next call, so that a disk whose every request ends at once still
// lets the slot look at the clock.
void KeepStreamBusy(TransferOperations& transfers, TestRun& run, uint32_t stream, bool readBackDue) {
    PassPipeline& p = run.pipeline;
    for (;;) {
        const OpenPass* pass = nullptr;
        TransferKind kind = TransferKind::Read;
        if (readBackDue) {
            pass = &p.passes[p.streamPass[stream] % MaxOpenPasses];
            p.phase[stream] = StreamPhase::ReadBack;
        } else {
            pass = PassForIdleStream(run, stream);
            if (!pass) return;
            if (run.mode != Read) kind = TransferKind::Write;
            p.phase[stream] = StreamPhase::Transfer;
        }
        const PlannedRequest request = pass->plan.requests[stream];
        if (!run.untimed) p.issuedAt[stream] = transfers.Nanoseconds();
        switch (transfers.StartTransfer(stream, kind, request.offset, request.length)) {
            case RequestStart::Pending:
                return;
            case RequestStart::Failed:
                FinishStreamPart(run, stream, false, 0);
                return;
            case RequestStart::Done:
                readBackDue = TakeOutcome(transfers, run, stream);
                if (!readBackDue) return;
                break;
        }
    }
}

uint32_t StreamsInFlight(const TestRun& run, uint32_t* streams) {
    const PassPipeline& p = run.pipeline;
    uint32_t count = 0;
    for (uint32_t k = 0; k < run.streamCount; ++k) {
        const uint32_t stream = (p.waitFrom + k) % run.streamCount;
        if (p.phase[stream] != StreamPhase::Idle) streams[count++] = stream;
    }
    return count;
}

}  // namespace

bool ReadBackMatches(const uint8_t* readBack, const uint8_t* written, uint32_t length) {
    return memcmp(readBack, written, length) == 0;
}

void AdvancePasses(TransferOperations& transfers, TestRun& run) {
    for (uint32_t stream = 0; stream < run.streamCount; ++stream) {
        if (run.pipeline.phase[stream] == StreamPhase::Idle) KeepStreamBusy(transfers, run, stream, false);
    }
    uint32_t streams[MaxStreams];
    const uint32_t count = StreamsInFlight(run, streams);
    if (count == 0) return;  // every request ended at once
    uint32_t completed = 0;
    if (!transfers.WaitForAnyTransfer(streams, count, &completed) || completed >= run.streamCount ||
        run.pipeline.phase[completed] == StreamPhase::Idle) {
        // Nothing can be learned of the requests that were in flight: each of their passes
        // fails.
        for (uint32_t i = 0; i < count; ++i) FinishStreamPart(run, streams[i], false, 0);
        return;
    }
    run.pipeline.waitFrom = (completed + 1) % run.streamCount;
    if (TakeOutcome(transfers, run, completed)) KeepStreamBusy(transfers, run, completed, true);
}

void DrainPasses(TransferOperations& transfers, TestRun& run) {
    uint32_t streams[MaxStreams];
    const uint32_t count = StreamsInFlight(run, streams);
    // Their buffers and request records may not be reused, nor their target closed, while
    // they are in flight; whatever they did is not counted.
    if (count > 0) transfers.WaitForTransfers(streams, count);
    run.pipeline = PassPipeline{};
}

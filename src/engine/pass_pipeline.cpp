#include "engine/pass_pipeline.h"

#include <cstring>
#include <new>

#include "core/mix_draw.h"

// Here a "stream" is one lane (pass_pipeline.h): the rules are the same for every lane
// of a stream, which at depth 1 is the stream itself.
namespace {

static_assert(BusyBlockSlots >= 2 * MaxOpenPasses * MaxLanes, "room for every block of every open pass");

bool ReadsBack(TestMode mode) { return mode == WriteRead || mode == WriteReadVerify; }

// A check writes in its fill and reads in its read-back.
bool PassesWrite(const TestRun& run) {
    if (run.mode == Check) return run.check.phase == CheckPhase::Fill;
    return run.mode != Read;
}

bool CheckReadingBack(const TestRun& run) { return run.mode == Check && run.check.phase == CheckPhase::ReadBack; }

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
bool MayRunTogether(const OpenPass& open, const OpenPass& next) {
    if (open.plan.requestCount == 0 || next.plan.requestCount == 0) return true;
    if (PassEnd(open) <= next.start || PassEnd(next) <= open.start) return true;
    return SameBlocks(open.plan, next.plan);
}

// Random blocks lie anywhere: the drawn pass may open once none of its blocks is busy.
bool TakeDrawnBlocks(PassPipeline& p) {
    for (; p.drawnFree < p.drawn.requestCount; ++p.drawnFree) {
        if (IsBlockBusy(p.busy, p.drawn.requests[p.drawnFree].offset)) return false;
    }
    for (uint32_t i = 0; i < p.drawn.requestCount; ++i) TakeBlock(p.busy, p.drawn.requests[i].offset);
    return true;
}

// The first sweep's counted pass: its bytes and how far it reached.
void FollowSweep(TestRun& run, const OpenPass& pass) {
    SweepTrack& sweep = run.sweep;
    if (!sweep.active || sweep.reachedEnd) return;
    if (!pass.failed) sweep.slotBytes += pass.bytes;
    // A pass after which the next starts over at 0 (or none opens) ends the sweep.
    if (pass.after <= pass.start || run.targetSize - pass.after < static_cast<int64_t>(TransferUnit)) {
        sweep.to = run.targetSize;
        sweep.reachedEnd = true;
    } else {
        sweep.to = pass.after;
    }
    if (!sweep.clocked) return;
    const int64_t zoneWidth = (sweep.rates.spanEnd - sweep.rates.spanStart) / PositionZoneCount;
    if (!sweep.reachedEnd && sweep.to - sweep.from < (zoneWidth > 0 ? zoneWidth : 1)) return;
    const uint64_t nanoseconds = sweep.lastDoneNs > sweep.stretchStartNs ? sweep.lastDoneNs - sweep.stretchStartNs : 0;
    AddSweepSlot(sweep.rates, sweep.from, sweep.to, sweep.slotBytes, nanoseconds / 1000);
    sweep.from = sweep.to;
    sweep.slotBytes = 0;
    sweep.stretchStartNs = sweep.lastDoneNs;
    if (sweep.reachedEnd) {
        sweep.rates.complete = true;
        sweep.active = false;
    }
}

// Counts every pass at the front whose requests have all finished.
void CountFinishedPasses(TestRun& run) {
    PassPipeline& p = run.pipeline;
    while (p.openCount > 0 && p.passes[p.oldest % MaxOpenPasses].unfinished == 0) {
        const OpenPass& pass = p.passes[p.oldest % MaxOpenPasses];
        FollowSweep(run, pass);
        if (pass.failed) {
            ++run.errorCount;
        } else {
            run.slotKilobytes += pass.bytes / 1024;
            run.bytesCounted += pass.bytes;
            if (run.mixReadPercent != 0) {
                run.reads.bytes += pass.readBytes;
                run.writes.bytes += pass.bytes - pass.readBytes;
            }
        }
        if (!run.burst && !run.random) run.currentOffset = pass.after;
        ++p.oldest;
        --p.openCount;
    }
}

void CopyPlan(PassPlan& to, const PassPlan& from) {
    to.requestCount = from.requestCount;
    to.advance = from.advance;
    memcpy(to.requests, from.requests, from.requestCount * sizeof from.requests[0]);
}

// Opens the pass after the newest open one; false when it has to wait for the oldest.
// The pass is made in its own free place: a plan holds a request for every lane there can
// be, too much to build on the stack and copy whole at every pass.
bool OpenNextPass(TestRun& run) {
    PassPipeline& p = run.pipeline;
    if (p.openCount == MaxOpenPasses) return false;
    const int64_t start =
        p.openCount == 0 ? run.currentOffset : p.passes[(p.oldest + p.openCount - 1) % MaxOpenPasses].after;
    OpenPass& next = p.passes[(p.oldest + p.openCount) % MaxOpenPasses];
    next.unfinished = 0;
    next.bytes = 0;
    next.readBytes = 0;
    next.failed = false;
    if (run.random) {
        if (!p.drawnWaiting) {
            DrawRandomPassInto(p.drawn, run.offsets, LaneCount(run));
            p.drawnFree = 0;
        }
        p.drawnWaiting = true;
        if (!TakeDrawnBlocks(p)) return false;
        CopyPlan(next.plan, p.drawn);
        next.start = start;
        next.after = start;
    } else {
        PlanPassInto(next.plan, start, run.targetSize, run.blockSize, LaneCount(run));
        next.start = start;
        next.after = run.burst ? start : NextPassOffset(start, next.plan.advance, run.targetSize);
        if (run.stopAtEnd) {
            if (next.plan.requestCount == 0) return false;
            next.after = start + next.plan.advance;
        }
        for (uint32_t i = 0; i < p.openCount; ++i) {
            if (!MayRunTogether(p.passes[(p.oldest + i) % MaxOpenPasses], next)) return false;
        }
    }
    next.unfinished = next.plan.requestCount;
    next.sequence = run.mode == Check ? FillSequence : ++run.passSerial;
    p.drawnWaiting = false;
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

// The stream's part of pass `number` is done, well or not.
void SettlePart(TestRun& run, uint64_t number, uint32_t stream, bool ok, uint32_t bytes) {
    PassPipeline& p = run.pipeline;
    OpenPass& pass = p.passes[number % MaxOpenPasses];
    if (ok) {
        pass.bytes += bytes;
        if (p.mixedRead[stream]) pass.readBytes += bytes;
    } else {
        pass.failed = true;
        if (CheckReadingBack(run)) {
            TallyReadError(run.check.fill, pass.plan.requests[stream].offset, pass.plan.requests[stream].length);
        }
    }
    --pass.unfinished;
    if (run.random) LetGoOfBlock(p.busy, pass.plan.requests[stream].offset);
    CountFinishedPasses(run);
}

// The stream is free to go on with its next pass.
uint64_t MoveStreamOn(PassPipeline& p, uint32_t stream) {
    p.phase[stream] = StreamPhase::Idle;
    return p.streamPass[stream]++;
}

// The stream is done with its pass, well or not.
void FinishStreamPart(TestRun& run, uint32_t stream, bool ok, uint32_t bytes) {
    const uint64_t number = MoveStreamOn(run.pipeline, stream);
    SettlePart(run, number, stream, ok, bytes);
}

// The verify of the stream's read-back in `pass`. Its write buffer may already hold the
// stamps of the stream's next block: only its pattern is compared.
bool VerifyReadBack(TransferOperations& transfers, TestRun& run, uint32_t stream, const OpenPass& pass) {
    const PlannedRequest request = pass.plan.requests[stream];
    const uint8_t* readBack = transfers.ReadBuffer(stream);
    const uint8_t* written = transfers.WriteBuffer(stream);
    if (!run.stamped) {
        if (ReadBackMatches(readBack, written, request.length)) return true;
        // Zeros say nothing of where data went: the first unit that differs is all there is.
        uint32_t unit = 0;
        while (unit + TransferUnit < request.length && memcmp(readBack + unit, written + unit, TransferUnit) == 0) {
            unit += TransferUnit;
        }
        ReadBackTally& findings = run.verifyFindings;
        if (findings.firstBadOffset < 0 || request.offset + unit < findings.firstBadOffset) {
            findings.firstBadOffset = request.offset + unit;
            findings.firstBadKind = BlockVerdict::Corrupt;
        }
        return false;
    }
    const StampIdentity id{run.runId, pass.sequence};
    if (FirstBadUnit(readBack, written, request.length, request.offset, id) == request.length) return true;
    TallyBlock(run.verifyFindings, readBack, written, request.length, request.offset, id);
    return false;
}

void ComparePending(TransferOperations& transfers, TestRun& run) {
    PassPipeline& p = run.pipeline;
    if (!p.comparePending) return;
    p.comparePending = false;
    const uint32_t stream = p.compareStream;
    const bool good = VerifyReadBack(transfers, run, stream, p.passes[p.comparePass % MaxOpenPasses]);
    SettlePart(run, p.comparePass, stream, good, p.compareBytes);
}

// Takes the outcome of the stream's completed request. True when its read-back is due.
// With `compareLater`, a read-back to verify is left for ComparePending and the stream
// moves on at once.
bool TakeOutcome(TransferOperations& transfers, TestRun& run, uint32_t stream, bool compareLater) {
    PassPipeline& p = run.pipeline;
    const OpenPass& pass = p.passes[p.streamPass[stream] % MaxOpenPasses];
    const uint32_t asked = pass.plan.requests[stream].length;
    uint32_t moved = 0;
    // A request that moved fewer bytes than it asked for (a full disk, a file cut short)
    // failed: counting it would report bytes the disk never took, and a short read-back
    // would leave older data in the buffer to be compared.
    const bool ok = transfers.TransferResult(stream, &moved) && moved == asked;
    if (ok) {
        KindFigures* kind = nullptr;
        if (run.mixReadPercent != 0) kind = p.mixedRead[stream] ? &run.reads : &run.writes;
        if (!run.untimed) {
            const uint64_t now = transfers.Nanoseconds();
            const uint64_t latency = now > p.issuedAt[stream] ? now - p.issuedAt[stream] : 0;
            RecordLatency(run.latency, latency);
            if (kind) RecordLatency(kind->latency, latency);
            run.sweep.lastDoneNs = now;
        }
        ++run.slotRequests;
        if (kind) ++kind->requests;
    }
    if (p.phase[stream] == StreamPhase::Transfer) {
        // A pass that has already failed is not read back.
        if (ok && ReadsBack(run.mode) && !pass.failed) {
            p.written[stream] = moved;
            return true;
        }
        if (ok && CheckReadingBack(run)) {
            TallyBlock(run.check.fill, transfers.ReadBuffer(stream), transfers.WriteBuffer(stream), asked,
                       pass.plan.requests[stream].offset, StampIdentity{run.runId, FillSequence});
        }
        FinishStreamPart(run, stream, ok, moved);
        return false;
    }
    bool good = ok;
    if (good && run.mode == WriteReadVerify) {
        if (compareLater) {
            p.comparePending = true;
            p.compareStream = stream;
            p.compareBytes = p.written[stream];
            p.comparePass = MoveStreamOn(p, stream);
            return false;
        }
        good = VerifyReadBack(transfers, run, stream, pass);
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
            p.mixedRead[stream] = run.mixReadPercent != 0 &&
                                  MixDrawsRead(run.runId, pass->sequence, stream, run.mixReadPercent);
            if (PassesWrite(run) && !p.mixedRead[stream]) kind = TransferKind::Write;
            p.phase[stream] = StreamPhase::Transfer;
        }
        const PlannedRequest request = pass->plan.requests[stream];
        // The stream's previous request has ended, so its write buffer is free to change.
        if (kind == TransferKind::Write && run.stamped) {
            StampBlock(transfers.WriteBuffer(stream), request.length, request.offset,
                       StampIdentity{run.runId, pass->sequence});
        }
        if (!run.untimed) {
            p.issuedAt[stream] = transfers.Nanoseconds();
            if (run.sweep.active && !run.sweep.clocked) {
                run.sweep.clocked = true;
                run.sweep.stretchStartNs = p.issuedAt[stream];
                run.sweep.lastDoneNs = p.issuedAt[stream];
            }
        }
        switch (transfers.StartTransfer(stream, kind, request.offset, request.length)) {
            case RequestStart::Pending:
                return;
            case RequestStart::Failed:
                FinishStreamPart(run, stream, false, 0);
                return;
            case RequestStart::Done:
                // Its read-back would go into the buffer still to be compared.
                if (p.comparePending && p.compareStream == stream) ComparePending(transfers, run);
                readBackDue = TakeOutcome(transfers, run, stream, false);
                if (!readBackDue) return;
                break;
        }
    }
}

uint32_t StreamsInFlight(const TestRun& run, uint32_t* streams) {
    const PassPipeline& p = run.pipeline;
    const uint32_t lanes = LaneCount(run);
    uint32_t count = 0;
    for (uint32_t k = 0; k < lanes; ++k) {
        const uint32_t stream = (p.waitFrom + k) % lanes;
        if (p.phase[stream] != StreamPhase::Idle) streams[count++] = stream;
    }
    return count;
}

}  // namespace

bool ReadBackMatches(const uint8_t* readBack, const uint8_t* written, uint32_t length) {
    return memcmp(readBack, written, length) == 0;
}

uint32_t LaneCount(const TestRun& run) {
    const uint64_t lanes = uint64_t{run.streamCount} * RunDepth(run.depth);
    return lanes < MaxLanes ? static_cast<uint32_t>(lanes) : MaxLanes;
}

void AdvancePasses(TransferOperations& transfers, TestRun& run) {
    const uint32_t lanes = LaneCount(run);
    for (uint32_t stream = 0; stream < lanes; ++stream) {
        if (run.pipeline.phase[stream] == StreamPhase::Idle) KeepStreamBusy(transfers, run, stream, false);
    }
    uint32_t streams[MaxLanes];
    const uint32_t count = StreamsInFlight(run, streams);
    if (count == 0) {  // every request ended at once
        ComparePending(transfers, run);
        return;
    }
    uint32_t completed = 0;
    const bool waited = transfers.WaitForAnyTransfer(streams, count, &completed);
    // Before the completion is taken: a read-back of that stream may follow at once.
    ComparePending(transfers, run);
    if (!waited || completed >= lanes || run.pipeline.phase[completed] == StreamPhase::Idle) {
        // Nothing can be learned of the requests that were in flight: each of their passes
        // fails.
        for (uint32_t i = 0; i < count; ++i) FinishStreamPart(run, streams[i], false, 0);
        return;
    }
    run.pipeline.waitFrom = (completed + 1) % lanes;
    if (TakeOutcome(transfers, run, completed, true)) KeepStreamBusy(transfers, run, completed, true);
}

void DrainPasses(TransferOperations& transfers, TestRun& run) {
    uint32_t streams[MaxLanes];
    const uint32_t count = StreamsInFlight(run, streams);
    // Their buffers and request records may not be reused, nor their target closed, while
    // they are in flight; whatever they did is not counted.
    if (count > 0) transfers.WaitForTransfers(streams, count);
    // Emptied where it lies: a temporary of its size would cost the worker's stack as much.
    new (&run.pipeline) PassPipeline{};
}

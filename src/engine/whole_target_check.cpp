#include "engine/whole_target_check.h"

namespace {

// The probe's blocks: small enough to cost little, and whole pages.
constexpr uint32_t MaxProbeLength = 1u << 20;

void StartSweepPhase(TestRun& run, CheckPhase phase) {
    run.check.phase = phase;
    run.currentOffset = run.check.start;
    run.pipeline = PassPipeline{};
}

// The fill is the sweep whose rate across the target is kept.
void StartFill(TestRun& run) {
    StartSweepPhase(run, CheckPhase::Fill);
    run.sweep = SweepTrack{};
    run.sweep.active = true;
    run.sweep.from = run.check.start;
    run.sweep.to = run.check.start;
    run.sweep.rates = StartPositionRates(run.check.start, run.targetSize);
}

// One probe request on stream 0, waited for at once: the probe is a few hundred blocks.
void ProbeStep(TransferOperations& transfers, TestRun& run) {
    CheckRun& check = run.check;
    const int64_t offset = check.probeOffsets[check.probeNext];
    const uint32_t length = check.probeLength;
    const bool writing = check.phase == CheckPhase::ProbeWrite;
    const StampIdentity id{run.runId, ProbeSequence};
    if (writing) StampBlock(transfers.WriteBuffer(0), length, offset, id);
    if (!run.untimed) run.pipeline.issuedAt[0] = transfers.Nanoseconds();
    const RequestStart start =
        transfers.StartTransfer(0, writing ? TransferKind::Write : TransferKind::Read, offset, length);
    bool ok = start != RequestStart::Failed;
    if (start == RequestStart::Pending) {
        const uint32_t stream = 0;
        ok = transfers.WaitForTransfers(&stream, 1);
    }
    uint32_t moved = 0;
    ok = ok && transfers.TransferResult(0, &moved) && moved == length;
    if (ok) {
        if (!run.untimed) {
            const uint64_t now = transfers.Nanoseconds();
            RecordLatency(run.latency, now > run.pipeline.issuedAt[0] ? now - run.pipeline.issuedAt[0] : 0);
        }
        ++run.slotRequests;
    }
    if (!writing) {
        if (ok) {
            TallyBlock(check.probe, transfers.ReadBuffer(0), transfers.WriteBuffer(0), length, offset, id);
        } else {
            TallyReadError(check.probe, offset, length);
        }
    } else if (!ok) {
        ++run.errorCount;  // its read-back will say what the block then holds
    }
    if (++check.probeNext < check.probeCount) return;
    check.probeNext = 0;
    if (writing) {
        check.phase = CheckPhase::ProbeRead;
    } else if (BadBytes(check.probe) != 0) {
        check.endedByProbe = true;
        check.phase = CheckPhase::Done;
    } else {
        StartFill(run);
    }
}

// The sweep has reached the end of the target and nothing of it is in flight.
bool SweepThrough(const TestRun& run) {
    return run.pipeline.openCount == 0 && run.targetSize - run.currentOffset < static_cast<int64_t>(TransferUnit);
}

}  // namespace

void StartCheck(TestRun& run) {
    CheckRun& check = run.check;
    check = CheckRun{};
    check.start = run.currentOffset;
    check.probe = EmptyReadBackTally();
    check.fill = EmptyReadBackTally();
    check.probeLength = run.blockSize < MaxProbeLength ? run.blockSize : MaxProbeLength;
    check.probeCount = PlanProbeOffsets(check.start, run.targetSize, check.probeLength, check.probeOffsets);
    run.stopAtEnd = true;
    // Less than a block from the start position on: the fill alone covers it.
    if (check.probeCount > 0) {
        check.phase = CheckPhase::ProbeWrite;
    } else {
        StartFill(run);
    }
}

void AdvanceCheck(TransferOperations& transfers, TestRun& run) {
    switch (run.check.phase) {
        case CheckPhase::ProbeWrite:
        case CheckPhase::ProbeRead:
            ProbeStep(transfers, run);
            return;
        case CheckPhase::Fill:
        case CheckPhase::ReadBack:
            if (!SweepThrough(run)) AdvancePasses(transfers, run);
            if (!SweepThrough(run)) return;
            if (run.check.phase == CheckPhase::Fill) {
                StartSweepPhase(run, CheckPhase::ReadBack);
            } else {
                run.check.phase = CheckPhase::Done;
            }
            return;
        default:
            return;
    }
}

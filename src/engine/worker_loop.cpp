#include "engine/worker_loop.h"

#include <new>

#include "core/target_errors.h"
#include "engine/pass_plan.h"
#include "engine/whole_target_check.h"

namespace {

bool DeadlinePassed(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(deadline - now) <= 0; }

TestProgress ProgressOf(const TestRun& run) {
    TestProgress progress{run.targetSize, run.sectorSize,    run.currentOffset, run.errorCount,
                          run.blockSize,  run.autoBlockSize, run.bytesCounted};
    progress.readBack = run.mode == Check ? CheckFindings(run.check) : run.verifyFindings;
    progress.checkPhase = run.check.phase;
    progress.checkBytesDone = CheckBytesDone(run.check, run.currentOffset, run.targetSize);
    progress.checkBytesTotal = CheckBytesTotal(run.check, run.targetSize);
    progress.checkEndedByProbe = run.check.endedByProbe;
    progress.sweep = run.sweep.rates;
    return progress;
}

void StoreLatencies(WorkerOperations& worker, const TestRun& run) {
    worker.StoreLatency(run.latency);
    if (run.mixReadPercent != 0) worker.StoreKindFigures(run.reads, run.writes);
}

// A stamp's run id that nobody chose: the clock, mixed so that close tests differ widely.
uint64_t DrawnRunId(uint64_t clock) {
    uint64_t x = clock + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The slot's share of the first sweep: its bytes over the way it went. A check's slot also
// moves read-back bytes once its fill is through: the fill gets its share of the time.
void CloseSweepSlot(TestRun& run) {
    SweepTrack& sweep = run.sweep;
    // A timed sweep is shared out by its own clock as its passes are counted.
    if (!sweep.active || sweep.clocked) return;
    uint64_t microseconds = uint64_t{SampleIntervalMs} * 1000;
    const uint64_t slotBytes = uint64_t{run.slotKilobytes} * 1024;
    if (sweep.reachedEnd && slotBytes > sweep.slotBytes && slotBytes > 0) {
        microseconds = microseconds * sweep.slotBytes / slotBytes;
    }
    AddSweepSlot(sweep.rates, sweep.from, sweep.to, sweep.slotBytes, microseconds);
    sweep.from = sweep.to;
    sweep.slotBytes = 0;
    if (sweep.reachedEnd) {
        sweep.rates.complete = true;
        sweep.active = false;
    }
}

bool CheckDone(const TestRun& run) { return run.mode == Check && run.check.phase == CheckPhase::Done; }

void AdvanceTest(TransferOperations& transfers, TestRun& run) {
    if (run.mode == Check) {
        AdvanceCheck(transfers, run);
    } else {
        AdvancePasses(transfers, run);
    }
}

// Reports the slot that ran for `elapsedMs`, with the errors and the position so far. The
// latency of every request up to it is stored first: a window that shows the test's last
// second as its samples arrive finds the histogram of the sample it handles, or a later one.
void PostSlot(WorkerOperations& worker, const TestRun& run, uint32_t elapsedMs, bool warmup) {
    StoreLatencies(worker, run);
    worker.PostRateSample(RateSample{run.slotKilobytes, PositionPercent(run.currentOffset, run.targetSize),
                                     run.currentOffset, run.errorCount, run.slotRequests, elapsedMs, warmup});
}

// The warm-up is over (or was cut short): what it moved and how fast leaves no trace in
// the test's figures, which start from here, where the test's own first pass starts. Its
// errors and any read-back that differed stay: a drive that failed is never hidden. The
// passes still in flight are the test's: they are counted in its first slot.
void DropWarmupFigures(TransferOperations& transfers, TestRun& run) {
    run.bytesCounted = 0;
    ResetLatency(run.latency);
    run.reads = KindFigures{};
    run.writes = KindFigures{};
    const bool sweeps = run.sweep.active || run.sweep.rates.complete;
    run.sweep = SweepTrack{};
    if (!sweeps) return;
    run.sweep.active = true;
    run.sweep.from = run.currentOffset;
    run.sweep.to = run.currentOffset;
    run.sweep.rates = StartPositionRates(run.currentOffset, run.targetSize);
    if (!run.untimed) {
        // Requests are in flight already: the sweep's time starts now, not at the next issue.
        run.sweep.clocked = true;
        run.sweep.stretchStartNs = transfers.Nanoseconds();
        run.sweep.lastDoneNs = run.sweep.stretchStartNs;
    }
}

void Tune(WorkerOperations& worker, WorkerState& state) {
    TestRun& run = state.run;
    const uint32_t before = state.tuner.row;
    const uint32_t row = TuneBlockSize(state.tuner, run.slotKilobytes, run.blockSize);
    if (row == before) return;
    run.blockSize = blockSizeChoices[row].bytes;
    run.autoBlockSize = run.blockSize;
    worker.PostBlockSizeChanged(run.blockSize);
}

}  // namespace

bool StartTest(WorkerOperations& worker, WorkerState& state) {
    worker.CloseTarget();
    const TestSettings settings = worker.LoadSettings();
    TestRun& run = state.run;
    // Emptied where it lies: the run holds every lane's pass records, and a temporary of
    // its size would take that much of the worker thread's stack.
    new (&run) TestRun{};
    run.mode = settings.mode;
    run.streamCount = settings.streamCount;
    run.depth = RunDepth(settings.depth);
    run.blockSize = settings.blockSize;
    run.autoBlockSize = settings.autoBlockSize;
    run.burst = settings.burst;
    run.random = settings.random;
    run.untimed = settings.untimed;
    run.tuned = settings.blockSizeIndex == 0;
    run.slotsLeft = SlotsForDuration(settings.durationMs);
    run.warmupSlotsLeft = SlotsForDuration(settings.warmupMs);
    run.stamped = run.mode != Read && !settings.zeros;
    // Only a write test mixes: a read-back or a check compares what it wrote, and a mixed
    // read between would leave blocks it never wrote.
    if (run.mode == Write) run.mixReadPercent = settings.mixReadPercent < 100 ? settings.mixReadPercent : 100;
    run.verifyFindings = EmptyReadBackTally();
    run.check.probe = EmptyReadBackTally();
    run.check.fill = EmptyReadBackTally();
    if (run.mode == Check) {
        // One sweep each way, of one block size from one start: the read-back's blocks are
        // the fill's, and the check ends when it is through, not by a duration.
        run.stamped = true;
        run.burst = false;
        run.random = false;
        run.tuned = false;
        run.slotsLeft = 0;
        run.warmupSlotsLeft = 0;
    }

    const TargetOpening target = worker.OpenTarget(run.mode, run.streamCount);
    if (!target.opened) {
        // No test runs on a handle that does not exist: every pass would only count errors.
        worker.StoreProgress(ProgressOf(run));
        worker.PostTargetOpenFailed(target.systemError);
        return false;
    }
    if (target.targetSize < TransferUnit) {
        // Every pass would move nothing and succeed: the slots would spin for the whole
        // test and report 0 KB without a single error. An empty drive or file is not a test.
        worker.CloseTarget();
        worker.StoreProgress(ProgressOf(run));
        worker.PostTargetOpenFailed(TargetTooSmallError);
        return false;
    }
    run.targetSize = target.targetSize;
    run.sectorSize = target.sectorSize;
    run.currentOffset = StartOffset(settings.startPercent, run.targetSize, run.sectorSize);

    if (run.blockSize == 0) {
        // A random test is never tuned: it starts where every Auto test starts, not at the
        // size the last sequential one was tuned to (which stays remembered for the next).
        run.blockSize = run.autoBlockSize != 0 && !run.random ? run.autoBlockSize : DefaultAutoBlockSize;
        worker.PostBlockSizeChanged(run.blockSize);
    }
    if (run.random) {
        run.offsets = StartRandomOffsets(settings.seed, run.currentOffset, run.targetSize, run.blockSize);
        if (run.offsets.blockCount == 0) {
            worker.CloseTarget();
            worker.StoreProgress(ProgressOf(run));
            worker.PostTargetOpenFailed(TargetRangeTooSmallError);
            return false;
        }
    }
    run.runId = settings.seedFixed ? settings.seed : DrawnRunId(uint64_t{worker.Now()} ^ (settings.seed << 32));
    if (run.mode == Check) {
        StartCheck(run);
    } else if (!run.burst && !run.random) {
        run.sweep.active = true;
        run.sweep.from = run.currentOffset;
        run.sweep.to = run.currentOffset;
        run.sweep.rates = StartPositionRates(run.currentOffset, run.targetSize);
    }
    ResetAutoTuner(state.tuner, run.blockSize);
    run.deadline = worker.Now() + SampleIntervalMs;
    worker.StoreProgress(ProgressOf(run));
    StoreLatencies(worker, run);
    return true;
}

int32_t RunSlot(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state) {
    TestRun& run = state.run;
    run.slotKilobytes = 0;
    run.slotRequests = 0;
    const bool warmup = run.warmupSlotsLeft != 0;
    while (!DeadlinePassed(run.deadline, worker.Now()) && !CheckDone(run)) {
        AdvanceTest(transfers, run);
        // A command due at the deadline comes after the slot's sample.
        if (DeadlinePassed(run.deadline, worker.Now())) break;
        const int32_t command = worker.TakeCommand(false);
        if (command != WorkerCommandNone) {
            // The cut slot is reported like any other, over the time it ran, so that the
            // slots add up to what the test moved, timed and failed; before the command is
            // acknowledged, as every sample of the test is.
            const uint32_t elapsed = worker.Now() - (run.deadline - SampleIntervalMs);
            PostSlot(worker, run, elapsed == 0 ? 1 : elapsed < SampleIntervalMs ? elapsed : SampleIntervalMs, warmup);
            // A test stopped in its warm-up measured nothing.
            if (warmup) DropWarmupFigures(transfers, run);
            worker.StoreProgress(ProgressOf(run));
            StoreLatencies(worker, run);
            return command;
        }
    }
    // A check that is through ends its slot early: that slot too is reported over its own time.
    uint32_t elapsed = SampleIntervalMs;
    if (!DeadlinePassed(run.deadline, worker.Now())) {
        const uint32_t ran = worker.Now() - (run.deadline - SampleIntervalMs);
        elapsed = ran == 0 ? 1 : ran < SampleIntervalMs ? ran : SampleIntervalMs;
    }
    run.deadline += SampleIntervalMs;
    CloseSweepSlot(run);
    PostSlot(worker, run, elapsed, warmup);
    // A random test keeps its block size: its figures are those of one size. The warm-up
    // tunes too, so that the test may start at a size that suits the drive.
    if (run.tuned && !run.burst && !run.random && run.slotKilobytes != 0) Tune(worker, state);
    if (warmup && --run.warmupSlotsLeft == 0) DropWarmupFigures(transfers, run);
    worker.StoreProgress(ProgressOf(run));
    StoreLatencies(worker, run);
    return WorkerCommandNone;
}

uint32_t SlotsForDuration(uint32_t durationMs) {
    return durationMs / SampleIntervalMs + (durationMs % SampleIntervalMs != 0 ? 1 : 0);
}

namespace {

// One slot of a running test; a timed test whose last slot this was ends here.
int32_t RunTestSlot(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state) {
    // The duration counts from the end of the warm-up.
    const bool warmup = state.run.warmupSlotsLeft != 0;
    const int32_t command = RunSlot(worker, transfers, state);
    if (command != WorkerCommandNone || warmup) return command;
    if (!CheckDone(state.run) && (state.run.slotsLeft == 0 || --state.run.slotsLeft != 0)) return command;
    DrainPasses(transfers, state.run);
    worker.CloseTarget();
    state.running = false;
    worker.PostTestFinished();
    return WorkerCommandNone;
}

}  // namespace

int RunWorker(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state) {
    int32_t command = WorkerCommandNone;  // one a slot was cut short for
    for (;;) {
        if (command == WorkerCommandNone) command = worker.TakeCommand(!state.running);
        if (command == CommandWaitFailed) {
            if (state.running) DrainPasses(transfers, state.run);
            worker.CloseTarget();
            return 1;
        }
        // Acknowledged before acting: the window goes on as soon as the command is taken.
        if (command != WorkerCommandNone) worker.Acknowledge();
        // Each of these ends a running test: its requests finish before the target closes.
        if ((command == Quit || command == Stop || command == Start) && state.running) {
            DrainPasses(transfers, state.run);
        }
        const int32_t taken = command;
        command = WorkerCommandNone;
        switch (taken) {
            case Quit:
                worker.CloseTarget();
                return 0;
            case Stop:
                worker.CloseTarget();
                state.running = false;
                break;
            case Start:
                state.running = StartTest(worker, state);
                if (state.running) command = RunTestSlot(worker, transfers, state);
                break;
            default:
                if (state.running) command = RunTestSlot(worker, transfers, state);
                break;
        }
    }
}

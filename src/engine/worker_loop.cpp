#include "engine/worker_loop.h"

#include "core/target_errors.h"
#include "engine/pass_plan.h"

namespace {

bool DeadlinePassed(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(deadline - now) <= 0; }

TestProgress ProgressOf(const TestRun& run) {
    return {run.targetSize, run.sectorSize, run.currentOffset, run.errorCount,
            run.blockSize,  run.autoBlockSize, run.bytesCounted};
}

// Reports the slot that ran for `elapsedMs`, with the errors and the position so far.
void PostSlot(WorkerOperations& worker, const TestRun& run, uint32_t elapsedMs) {
    worker.PostRateSample(RateSample{run.slotKilobytes, PositionPercent(run.currentOffset, run.targetSize),
                                     run.currentOffset, run.errorCount, run.slotRequests, elapsedMs});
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
    run = TestRun{};
    run.mode = settings.mode;
    run.streamCount = settings.streamCount;
    run.blockSize = settings.blockSize;
    run.autoBlockSize = settings.autoBlockSize;
    run.burst = settings.burst;
    run.random = settings.random;
    run.untimed = settings.untimed;
    run.tuned = settings.blockSizeIndex == 0;
    run.slotsLeft = SlotsForDuration(settings.durationMs);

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
    ResetAutoTuner(state.tuner, run.blockSize);
    run.deadline = worker.Now() + SampleIntervalMs;
    worker.StoreProgress(ProgressOf(run));
    worker.StoreLatency(run.latency);
    return true;
}

int32_t RunSlot(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state) {
    TestRun& run = state.run;
    run.slotKilobytes = 0;
    run.slotRequests = 0;
    while (!DeadlinePassed(run.deadline, worker.Now())) {
        AdvancePasses(transfers, run);
        // A command due at the deadline comes after the slot's sample.
        if (DeadlinePassed(run.deadline, worker.Now())) break;
        const int32_t command = worker.TakeCommand(false);
        if (command != WorkerCommandNone) {
            // The cut slot is reported like any other, over the time it ran, so that the
            // slots add up to what the test moved, timed and failed; before the command is
            // acknowledged, as every sample of the test is.
            const uint32_t elapsed = worker.Now() - (run.deadline - SampleIntervalMs);
            PostSlot(worker, run, elapsed == 0 ? 1 : elapsed < SampleIntervalMs ? elapsed : SampleIntervalMs);
            worker.StoreProgress(ProgressOf(run));
            worker.StoreLatency(run.latency);
            return command;
        }
    }
    run.deadline += SampleIntervalMs;
    PostSlot(worker, run, SampleIntervalMs);
    // A random test keeps its block size: its figures are those of one size.
    if (run.tuned && !run.burst && !run.random && run.slotKilobytes != 0) Tune(worker, state);
    worker.StoreProgress(ProgressOf(run));
    worker.StoreLatency(run.latency);
    return WorkerCommandNone;
}

uint32_t SlotsForDuration(uint32_t durationMs) {
    return durationMs / SampleIntervalMs + (durationMs % SampleIntervalMs != 0 ? 1 : 0);
}

namespace {

// One slot of a running test; a timed test whose last slot this was ends here.
int32_t RunTestSlot(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state) {
    const int32_t command = RunSlot(worker, transfers, state);
    if (command != WorkerCommandNone || state.run.slotsLeft == 0 || --state.run.slotsLeft != 0) return command;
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

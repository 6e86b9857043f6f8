/*
 * Drives one unattended test through the engine's worker interface. The worker asks TakeCommand
 * what to do, and NextCommand answers from a small schedule that moves only forward; in between,
 * the test's reports are written into the caller's CliRunRecord, and samples, block sizes and
 * check progress are also passed to the listener. Target, clock and stop request are left to the
 * CliSystem.
 */
#include "cli/cli_worker.h"

// A run with no interruption gets Start, None while it is busy, Stop once it waits, then Quit at
// every further call. A stop requested before the first call still gets Start first and Stop at
// the next.
int32_t NextCommand(CommandSchedule& schedule, bool stopRequested, bool workerWaits) {
    if (!schedule.started) {
        schedule.started = true;
        return Start;
    }
    if (schedule.stopped) return Quit;
    // A worker that waits has no test running: its target did not open or its time is up,
    // and only the ending is left.
    if (stopRequested || workerWaits) {
        schedule.stopped = true;
        // When the user's request and the worker's own ending meet in one call, the test counts as
        // having ended by itself.
        schedule.stoppedByUser = !workerWaits;
        return Stop;
    }
    return WorkerCommandNone;
}

// Only references are kept, so all four objects must outlive the worker.
CliWorker::CliWorker(const CliOptions& options, CliSystem& system, CliRunListener& listener, CliRunRecord& record)
    : options_(options), system_(system), listener_(listener), record_(record) {}

int32_t CliWorker::TakeCommand(bool wait) {
    const int32_t command = NextCommand(schedule_, system_.StopRequested(), wait);
    // Copied at every call, so the record is up to date as soon as Stop is handed out.
    record_.stoppedByUser = schedule_.stoppedByUser;
    return command;
}

TestSettings CliWorker::LoadSettings() {
    TestSettings settings{};
    settings.mode = options_.mode;
    settings.startPercent = options_.startPercent;
    settings.blockSize = options_.blockSize;
    settings.blockSizeIndex = options_.blockSizeIndex;
    settings.autoBlockSize = 0;  // each run is a first test: Auto starts from the default size
    settings.burst = options_.burst;
    settings.streamCount = options_.streamCount;
    settings.depth = options_.depth;
    settings.durationMs = static_cast<uint32_t>(CliDurationMs(options_));
    settings.random = options_.random;
    settings.seed = options_.seed;
    settings.untimed = options_.untimed;
    settings.zeros = options_.zeros;
    settings.seedFixed = options_.seedGiven;
    settings.warmupMs = CliWarmupMs(options_);
    settings.mixReadPercent = options_.mixReadPercent;
    return settings;
}

void CliWorker::StoreKindFigures(const KindFigures& reads, const KindFigures& writes) {
    record_.kindFigures = true;
    record_.reads = reads;
    record_.writes = writes;
}

void CliWorker::StoreProgress(const TestProgress& progress) {
    // These are assigned, not added: each progress replaces the one before.
    record_.errorCount = progress.errorCount;
    record_.bytesMoved = progress.bytesCounted;
    record_.targetSize = progress.targetSize;
    record_.readBack = progress.readBack;
    // The progress total is twice the span: 2000 bytes in total mean a check over 1000.
    record_.checkSpan = progress.checkBytesTotal / 2;
    record_.checkEndedByProbe = progress.checkEndedByProbe;
    record_.sweep = progress.sweep;
    // The listener hears of a check once per posted sample; progress stored without a new sample
    // only updates the record. The flag is cleared outside a check as well.
    if (samplePosted_ && progress.checkPhase != CheckPhase::None) listener_.OnCheckProgress(progress);
    samplePosted_ = false;
}

TargetOpening CliWorker::OpenTarget(TestMode mode, uint32_t streamCount) {
    return system_.OpenTarget(mode, streamCount);
}

void CliWorker::CloseTarget() { system_.CloseTarget(); }

uint32_t CliWorker::Now() { return system_.Now(); }

void CliWorker::PostRateSample(const RateSample& sample) {
    if (sample.warmup) {
        ++record_.warmupSlots;
        record_.warmupMilliseconds += sample.elapsedMs;
    } else {
        // The three lists grow together, so one index means the same slot in each.
        record_.slotKilobytes.push_back(sample.kilobytes);
        record_.slotRequests.push_back(sample.requests);
        record_.slotMilliseconds.push_back(sample.elapsedMs);
    }
    record_.errorCount = sample.errors;
    // The record is updated first, so a listener that reads it finds this sample included.
    listener_.OnRateSample(sample);
    samplePosted_ = true;
}

void CliWorker::PostBlockSizeChanged(uint32_t blockSize) {
    record_.blockSizes.push_back(blockSize);
    listener_.OnBlockSizeChanged(blockSize);
}

// The listener is not told; the failure is only kept in the record for the end of the run.
void CliWorker::PostTargetOpenFailed(uint32_t systemError) {
    record_.targetFailed = true;
    record_.failureReason = systemError;
}

// velmora-cli's side of the engine's worker: the commands a one-test run hands over (Start,
// then Stop once the user stops or the test has ended by its duration, then Quit),
// its settings, and what the test reports. Portable: the target, the clock and the stop
// request come from a CliSystem, so the sequence can be driven by a scripted clock.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/cli_options.h"
#include "engine/engine_operations.h"

// The commands of one unattended test, in order.
struct CommandSchedule {
    bool started = false;
    bool stopped = false;
    bool stoppedByUser = false;  // the Stop ended a test that was still running
};

// The next command: Start first; then None while the test runs; Stop once the user asked
// to stop or the worker waits (its test did not start, or ended by its duration); Quit
// after Stop. The duration is the worker's own: it ends the test after its last slot.
int32_t NextCommand(CommandSchedule& schedule, bool stopRequested, bool workerWaits);

// What differs per system: the target, the clock and the user's request to stop.
class CliSystem {
public:
    virtual TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) = 0;
    virtual void CloseTarget() = 0;
    virtual uint32_t Now() = 0;  // the engine's clock: 32-bit milliseconds
    virtual bool StopRequested() = 0;

protected:
    ~CliSystem() = default;
};

// Told of each report as it happens, so that the program can print it at once.
class CliRunListener {
public:
    virtual void OnRateSample(const RateSample& sample) = 0;
    virtual void OnBlockSizeChanged(uint32_t blockSize) = 0;
    // A check's progress after each of its slots' samples.
    virtual void OnCheckProgress(const TestProgress& progress) = 0;

protected:
    ~CliRunListener() = default;
};

// Everything the test reported, kept for the end of the run.
struct CliRunRecord {
    std::vector<uint32_t> slotKilobytes;  // one per 500 ms slot
    std::vector<uint32_t> slotRequests;   // requests that completed well, one per slot
    std::vector<uint32_t> slotMilliseconds;  // how long each slot ran: 500, the one a stop cut short less
    // The warm-up's slots are shown as they come and kept in none of the above.
    uint32_t warmupSlots = 0;
    uint64_t warmupMilliseconds = 0;
    std::vector<uint32_t> blockSizes;     // each size an Auto test chose, in order
    uint64_t bytesMoved = 0;              // by the passes the slots counted, to the byte
    uint32_t errorCount = 0;
    int64_t targetSize = 0;
    bool stoppedByUser = false;  // the user's stop ended the test before its time
    bool targetFailed = false;
    uint32_t failureReason = 0;  // errno value, or the program's own (core/target_errors.h)
    LatencyHistogram latency{};  // of every request of the test that completed well
    // A read/write mix's share of the figures by kind; empty unless a mix ran.
    bool kindFigures = false;
    KindFigures reads{};
    KindFigures writes{};
    ReadBackTally readBack = EmptyReadBackTally();  // verify: what differed; check: what it found
    uint64_t checkSpan = 0;       // bytes a check covers: from the start position to the end
    bool checkEndedByProbe = false;
    PositionRates sweep{};        // the first sweep's rate per position
};

class CliWorker final : public WorkerOperations {
public:
    CliWorker(const CliOptions& options, CliSystem& system, CliRunListener& listener, CliRunRecord& record);

    int32_t TakeCommand(bool wait) override;
    void Acknowledge() override {}
    TestSettings LoadSettings() override;
    void StoreProgress(const TestProgress& progress) override;
    void StoreLatency(const LatencyHistogram& latency) override { record_.latency = latency; }
    void StoreKindFigures(const KindFigures& reads, const KindFigures& writes) override;
    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override;
    void CloseTarget() override;
    uint32_t Now() override;
    void PostRateSample(const RateSample& sample) override;
    void PostBlockSizeChanged(uint32_t blockSize) override;
    void PostTargetOpenFailed(uint32_t systemError) override;
    void PostTestFinished() override {}

private:
    const CliOptions& options_;
    CliSystem& system_;
    CliRunListener& listener_;
    CliRunRecord& record_;
    CommandSchedule schedule_;
    bool samplePosted_ = false;  // since the last progress was stored
};

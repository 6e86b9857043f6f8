// The worker's platform on Win32: the hand-over events, the shared run state, the target,
// the millisecond clock and the messages to the main window.
#pragma once

#include "engine/engine_operations.h"

class WorkerPlatform : public WorkerOperations {
public:
    int32_t TakeCommand(bool wait) override;
    void Acknowledge() override;
    TestSettings LoadSettings() override;
    void StoreProgress(const TestProgress& progress) override;
    void StoreLatency(const LatencyHistogram& latency) override;
    void StoreKindFigures(const KindFigures& reads, const KindFigures& writes) override;
    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override;
    void CloseTarget() override;
    uint32_t Now() override;
    void PostRateSample(const RateSample& sample) override;
    void PostBlockSizeChanged(uint32_t blockSize) override;
    void PostTargetOpenFailed(uint32_t systemError) override;
    void PostTestFinished() override;

protected:
    ~WorkerPlatform() = default;
};

// The one used by the program.
class Win32WorkerPlatform final : public WorkerPlatform {};

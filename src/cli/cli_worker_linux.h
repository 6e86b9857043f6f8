// velmora-cli's system on Linux: the target opened for direct I/O and handed to the
// io_uring transfers, the engine's clock, and SIGINT/SIGTERM as the user's stop.
#pragma once

#include "cli/cli_worker.h"
#include "cli/direct_target.h"
#include "cli/uring_transfers.h"

// Milliseconds of CLOCK_MONOTONIC, cut to 32 bits as the engine's clock is.
uint32_t MonotonicMilliseconds();

// From now on SIGINT and SIGTERM only ask the test to stop; a second one ends the
// program as it would have without them, for a test stuck in a request that never ends.
bool InstallStopSignals();
bool StopSignalled();

class LinuxCliSystem final : public CliSystem {
public:
    // Takes over `opened`, the target as OpenCliTarget opened (and judged) it, and leaves
    // it empty. The test runs on it and on nothing reached by name again.
    LinuxCliSystem(DirectTarget* opened, UringTransfers& transfers);
    ~LinuxCliSystem();
    LinuxCliSystem(const LinuxCliSystem&) = delete;
    LinuxCliSystem& operator=(const LinuxCliSystem&) = delete;

    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override;
    void CloseTarget() override;
    uint32_t Now() override { return MonotonicMilliseconds(); }
    bool StopRequested() override { return StopSignalled(); }

private:
    UringTransfers& transfers_;
    DirectTarget prepared_;  // opened for the test, until the test takes it
    DirectTarget target_;    // the test's
};

// velmora-cli's system on Linux: the target opened for direct I/O and handed to the
// io_uring transfers, the engine's clock, and SIGINT/SIGTERM as the user's stop.
#pragma once

#include <string>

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
    // `writableBlockDevice`: the guard let a write test run on the target as a block
    // device. A write test that finds a block device where none was judged (the path was
    // replaced after the check) is refused with EPERM.
    LinuxCliSystem(std::string path, UringTransfers& transfers, bool writableBlockDevice);
    ~LinuxCliSystem();
    LinuxCliSystem(const LinuxCliSystem&) = delete;
    LinuxCliSystem& operator=(const LinuxCliSystem&) = delete;

    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override;
    void CloseTarget() override;
    uint32_t Now() override { return MonotonicMilliseconds(); }
    bool StopRequested() override { return StopSignalled(); }

private:
    std::string path_;
    UringTransfers& transfers_;
    bool writableBlockDevice_;
    DirectTarget target_{};
};

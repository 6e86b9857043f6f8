#include "cli/cli_worker_linux.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

volatile sig_atomic_t stopSignalled = 0;

void OnStopSignal(int) { stopSignalled = 1; }

}  // namespace

uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    return static_cast<uint32_t>(ms);
}

bool InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that a request being waited for is not cut short and counted as an
    // error; reset, so that the second signal is not caught any more.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool StopSignalled() { return stopSignalled != 0; }

LinuxCliSystem::LinuxCliSystem(DirectTarget* opened, UringTransfers& transfers)
    : transfers_(transfers), prepared_(TakeDirectTarget(opened)), target_(EmptyDirectTarget()) {}

LinuxCliSystem::~LinuxCliSystem() {
    CloseTarget();
    CloseDirectTarget(&prepared_);
}

TargetOpening LinuxCliSystem::OpenTarget(TestMode, uint32_t streamCount) {
    CloseTarget();
    TargetOpening opening{};
    // One run, one test: the target opened for it is taken once, with its stream count.
    if (prepared_.streamCount == 0 || streamCount != prepared_.streamCount) {
        opening.systemError = prepared_.streamCount == 0 ? EBADF : EINVAL;
        return opening;
    }
    target_ = TakeDirectTarget(&prepared_);
    transfers_.UseTarget(&target_);
    opening.opened = true;
    opening.targetSize = target_.size;
    opening.sectorSize = target_.sectorSize;
    return opening;
}

void LinuxCliSystem::CloseTarget() {
    transfers_.UseTarget(nullptr);
    CloseDirectTarget(&target_);
}

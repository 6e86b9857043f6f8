#include "crash/crash_log_retry.h"

namespace {

// A pause that differs from one wait to the next, so that two crashing processes that
// share one log file do not keep colliding in step.
uint32_t PauseBetweenRounds(uint32_t tick) { return ((tick ^ 12345u) % 100u) + 50u; }

}  // namespace

bool OpenCrashLogWithRetry(OpenAttempts& attempts, uint32_t* lastError) {
    const uint32_t start = attempts.TickCount();
    for (;;) {
        uint32_t error = 0;
        if (RetryOpen(attempts, CrashFileRetryMs, &error)) return true;
        *lastError = error;
        // A missing folder will not appear while we wait; anything else may be a holder
        // that lets go (another process appending its own report, a virus scanner).
        if (error == ErrorPathNotFound) return false;
        // Signed difference: the tick count may wrap during the wait.
        const int32_t elapsed = static_cast<int32_t>(attempts.TickCount() - start);
        if (elapsed >= static_cast<int32_t>(CrashLogGiveUpMs)) return false;
        attempts.Sleep(PauseBetweenRounds(attempts.TickCount()));
    }
}

#include "core/open_retry.h"

bool RetryOpen(OpenAttempts& attempts, int32_t timeoutMs, uint32_t* lastError) {
    const uint32_t limit = attempts.TickCount() + static_cast<uint32_t>(timeoutMs);
    for (;;) {
        uint32_t error = 0;
        if (attempts.TryOpen(&error)) return true;
        *lastError = error;
        if (error == ErrorFileNotFound || error == ErrorPathNotFound || error == ErrorInvalidName) return false;
        attempts.Sleep(static_cast<uint32_t>(timeoutMs / 100));
        // Signed difference: the tick count may wrap between the start and now.
        if (static_cast<int32_t>(limit - attempts.TickCount()) <= 0) return false;
    }
}

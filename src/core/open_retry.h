// The retry rule for opening a target: try again for a time-out unless the path cannot
// exist. Portable: the attempt, the clock and the sleep are passed in.
#pragma once

#include <cstdint>

inline constexpr uint32_t ErrorFileNotFound = 2;
inline constexpr uint32_t ErrorPathNotFound = 3;
inline constexpr uint32_t ErrorInvalidName = 123;

class OpenAttempts {
public:
    // One attempt; true when it opened, else false with the system's error code.
    virtual bool TryOpen(uint32_t* error) = 0;
    virtual uint32_t TickCount() = 0;  // 32-bit milliseconds, wraps
    virtual void Sleep(uint32_t milliseconds) = 0;

protected:
    ~OpenAttempts() = default;
};

// True once an attempt opened. False after an error that says the path cannot exist
// (not found, bad name), or once the time-out has run out; `lastError` then holds the
// error of the final attempt. Between attempts it sleeps a hundredth of the time-out,
// so a time-out of 0 makes exactly one attempt.
bool RetryOpen(OpenAttempts& attempts, int32_t timeoutMs, uint32_t* lastError);

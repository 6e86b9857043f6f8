// How long a crash report waits for its log file: short retries for up to 10 s, then
// pauses of 50 to 149 ms, for up to 180 s in all, unless the folder does not exist.
#pragma once

#include <cstdint>

#include "core/open_retry.h"

inline constexpr uint32_t CrashLogGiveUpMs = 180000;
inline constexpr int32_t CrashFileRetryMs = 10000;

// True once an attempt opened the file; false when the path's folder is missing or the
// 180 s have passed. `lastError` holds the final attempt's error.
bool OpenCrashLogWithRetry(OpenAttempts& attempts, uint32_t* lastError);

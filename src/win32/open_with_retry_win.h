// Opening a file or device with CreateFileW, tried again while the system says it is
// held for a moment (the retry rule is core/open_retry.h). Shared by the engine, the
// drive scan, the Windows-disk guard and the crash reporter.
#pragma once

#include <windows.h>

#include <cstdint>

// A handle, or INVALID_HANDLE_VALUE with the last error of the final attempt.
HANDLE OpenWithRetry(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     int32_t timeoutMs);

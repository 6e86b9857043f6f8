/*
 * Makes one open attempt per call and leaves waiting and repeating to the caller.
 */
#include "crash/crash_file_attempts_win.h"

bool CrashFileAttempts::TryOpen(uint32_t* error) {
    handle_.Reset(CreateFileW(path_, access_, 0, nullptr, disposition_, attributes_, nullptr));
    if (handle_.valid()) return true;
    *error = GetLastError();
    return false;
}

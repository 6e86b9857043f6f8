#include "crash/crash_file_attempts_win.h"

bool CrashFileAttempts::TryOpen(uint32_t* error) {
    handle_ = CreateFileW(path_, access_, 0, nullptr, disposition_, attributes_, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return true;
    *error = GetLastError();
    return false;
}

void CrashFileAttempts::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

// Opening a crash report's files (the crash log, the dump) attempt by attempt, so that
// the retry rules can wait for a file another process holds.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/open_retry.h"
#include "win32/owned_handle_win.h"

class CrashFileAttempts final : public OpenAttempts {
public:
    CrashFileAttempts(const wchar_t* path, DWORD access, DWORD disposition, DWORD attributes)
        : path_(path), access_(access), disposition_(disposition), attributes_(attributes) {}

    // No sharing: a report's file is written by one writer at a time.
    bool TryOpen(uint32_t* error) override;
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }

    HANDLE handle() const { return handle_.get(); }
    void Close() { handle_.Reset(); }

private:
    const wchar_t* path_;
    DWORD access_, disposition_, attributes_;
    OwnedHandle handle_;
};

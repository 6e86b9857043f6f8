/*
 * Opens a path with CreateFileW under the shared retry rule. OpenWithRetry packs its arguments
 * into a CreateFileAttempts, which RetryOpen drives through TryOpen, TickCount and Sleep until it
 * succeeds or gives up.
 */
#include "win32/open_with_retry_win.h"

#include "core/open_retry.h"

namespace {

class CreateFileAttempts final : public OpenAttempts {
public:
    CreateFileAttempts(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
        : path_(path), access_(access), share_(share), disposition_(disposition), flags_(flags) {}

    bool TryOpen(uint32_t* error) override {
        handle_ = CreateFileW(path_, access_, share_, nullptr, disposition_, flags_, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) return true;
        *error = GetLastError();
        return false;
    }
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }

    HANDLE handle() const { return handle_; }

private:
    const wchar_t* path_;
    DWORD access_, share_, disposition_, flags_;
    // No destructor closes it: an opened handle passes to the caller of OpenWithRetry.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

HANDLE OpenWithRetry(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     int32_t timeoutMs) {
    CreateFileAttempts attempts(path, access, share, disposition, flags);
    uint32_t error = 0;
    if (RetryOpen(attempts, timeoutMs, &error)) return attempts.handle();
    // Calls made since the failed attempt may have changed the thread's last error, so the saved
    // code is put back.
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

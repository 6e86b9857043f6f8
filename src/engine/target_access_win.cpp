#include "engine/target_access_win.h"

#include "app/app_state_win.h"

HANDLE OpenWithRetry(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     int32_t timeoutMs) {
    const DWORD limit = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;;) {
        HANDLE handle = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
            return INVALID_HANDLE_VALUE;
        }
        Sleep(static_cast<DWORD>(timeoutMs / 100));
        if (static_cast<int32_t>(limit - GetTickCount()) <= 0) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
}

int64_t QueryTargetSize(HANDLE handle, const wchar_t*) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle, &size) ? size.QuadPart : 0;
}

uint32_t QuerySectorSize(HANDLE, const wchar_t*) { return 512; }

void LockDiskVolumes(int32_t) {}

void CloseStreams() {
    while (!appState.lockedVolumes.empty()) {
        CloseHandle(appState.lockedVolumes.back());
        appState.lockedVolumes.pop_back();
    }
    for (uint32_t i = appState.streamCount; i-- > 0;) {
        IoSlot& slot = appState.slots[i];
        if (slot.handle != INVALID_HANDLE_VALUE && slot.handle != nullptr) {
            CloseHandle(slot.handle);
            slot.handle = INVALID_HANDLE_VALUE;
        }
    }
}

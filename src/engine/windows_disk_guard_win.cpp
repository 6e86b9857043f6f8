/*
 * Asks Windows for its own directory and its system directory and judges each against the write
 * test's target. Each path goes to VolumeOnTarget, which decides by the target's kind and calls
 * back through Win32GuardCalls only when it must open the directory's volume. That adapter holds
 * no state, and the portable code closes every handle it opened.
 */
#include "engine/windows_disk_guard_win.h"

#include <windows.h>
#include <winioctl.h>

#include "engine/device_control_win.h"
#include "engine/target_access_win.h"
#include "engine/windows_disk_guard.h"
#include "win32/utf16_win.h"

namespace {

constexpr UINT DirectoryUnits = 260;

class Win32GuardCalls final : public GuardCalls {
public:
    VolumeOpen OpenVolume(char16_t letter, VolumeHandle* volume) override {
        wchar_t path[] = L"\\\\.\\X:";
        // Index 4 is the X: the literal's four leading characters are two backslashes, a dot and a
        // backslash.
        path[4] = static_cast<wchar_t>(letter);
        const HANDLE handle =
            CreateFileW(path, GENERIC_READ, TargetShareMode, nullptr, OPEN_EXISTING, TargetOpenFlags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            *volume = handle;
            return VolumeOpen::Opened;
        }
        const DWORD error = GetLastError();
        // Must be read before any other call can overwrite it; NotFound ends the retries at once,
        // while any other error is tried again until GuardOpenTimeoutMs runs out.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
            return VolumeOpen::NotFound;
        }
        return VolumeOpen::Failed;
    }
    bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) override {
        return ReadVolumeDiskExtents(volume, disks);
    }
    VolumeIdentity Identity(VolumeHandle volume) override {
        STORAGE_DEVICE_NUMBER number{};
        // Without an identity SameVolume falls back on letters, and a target volume that has none
        // counts as the Windows volume.
        if (!ControlDevice(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, sizeof number)) return {};
        return {true, number.DeviceType, number.DeviceNumber, number.PartitionNumber};
    }
    void Close(VolumeHandle volume) override { CloseHandle(volume); }
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

using DirectoryFn = UINT(WINAPI*)(LPWSTR, UINT);

// The directory's volume lies on the target, or the directory came back empty. A call
// that fails says nothing, and refuses nothing.
bool DirectoryOnTarget(DirectoryFn directoryOf, const JudgedTarget& target) {
    wchar_t directory[DirectoryUnits] = {};
    // Only a failed call returns 0; a path that does not fit returns the size it needs, so it
    // passes here and is caught as empty below.
    if (directoryOf(directory, DirectoryUnits) == 0) return false;
    directory[DirectoryUnits - 1] = L'\0';
    // A directory too long for the buffer leaves it as it was: empty.
    if (directory[0] == L'\0') return true;
    Win32GuardCalls calls;
    return VolumeOnTarget(calls, AsPortable(directory), target);
}

}  // namespace

bool WindowsDiskGuardRefuses(const JudgedTarget& target) {
    return DirectoryOnTarget(GetWindowsDirectoryW, target) || DirectoryOnTarget(GetSystemDirectoryW, target);
}

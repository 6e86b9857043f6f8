/*
 * Decides whether a write target may share a volume or disk with the Windows or system directory;
 * either one is enough to refuse. Each directory is fetched from the system and handed with the
 * target to VolumeOnTarget. That function judges by the kind of target and calls back into
 * Win32GuardCalls only for a physical disk, to open the directory's volume and read which disks it
 * lies on.
 */
#include "ui/windows_disk_guard_win.h"

#include <windows.h>

#include "app/utf16_win.h"
#include "engine/target_access_win.h"
#include "ui/windows_disk_guard.h"

namespace {

constexpr UINT DirectoryUnits = 260;

class Win32GuardCalls final : public GuardCalls {
public:
    VolumeOpen OpenVolume(char16_t letter, VolumeHandle* volume) override {
        wchar_t path[] = L"\\\\.\\X:";
        // Index 4 is the X of \\.\X:, so letter C opens \\.\C:, the volume itself rather than its
        // root directory.
        path[4] = static_cast<wchar_t>(letter);
        const HANDLE handle =
            CreateFileW(path, GENERIC_READ, TargetShareMode, nullptr, OPEN_EXISTING, TargetOpenFlags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            *volume = handle;
            return VolumeOpen::Opened;
        }
        const DWORD error = GetLastError();
        // VolumeOpenAttempts hands NotFound to the retry rule as ErrorFileNotFound, and any other
        // failure as error 0.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
            return VolumeOpen::NotFound;
        }
        return VolumeOpen::Failed;
    }
    bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) override {
        return ReadVolumeDiskExtents(volume, disks);
    }
    void Close(VolumeHandle volume) override { CloseHandle(volume); }
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

using DirectoryFn = UINT(WINAPI*)(LPWSTR, UINT);

// The directory's volume lies on the target, or the directory came back empty. A call
// that fails says nothing, and refuses nothing.
bool DirectoryOnTarget(DirectoryFn directoryOf, const wchar_t* targetPath) {
    wchar_t directory[DirectoryUnits] = {};
    if (directoryOf(directory, DirectoryUnits) == 0) return false;
    directory[DirectoryUnits - 1] = L'\0';
    // A directory too long for the buffer leaves it as it was: empty.
    if (directory[0] == L'\0') return true;
    Win32GuardCalls calls;
    return VolumeOnTarget(calls, AsPortable(directory), AsPortable(targetPath));
}

}  // namespace

bool WindowsDiskGuardRefuses(const wchar_t* targetPath) {
    return DirectoryOnTarget(GetWindowsDirectoryW, targetPath) || DirectoryOnTarget(GetSystemDirectoryW, targetPath);
}

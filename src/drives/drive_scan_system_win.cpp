/*
 * Answers the drive scan's questions through Win32, keeping at most one target open in handle_. A
 * successful OpenForReading leaves the handle there for OpenTargetSize until CloseTarget or the
 * next open. Label and drive type are asked by path and leave the handle alone.
 */
#include "drives/drive_scan_win.h"

#include "engine/target_access_win.h"
#include "win32/format_wide_win.h"

namespace {

// Both character types are 16 bits wide on Windows; the pointer is good only while `text` lives
// unchanged.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

ProbeOpenResult Win32DriveScanSystem::OpenForReading(const std::u16string& path) {
    // Without this, a target still open would lose its handle to the assignment below.
    CloseTarget();
    handle_ = CreateFileW(Wide(path), GENERIC_READ, TargetShareMode, nullptr, OPEN_EXISTING, TargetOpenFlags, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return ProbeOpenResult::Opened;
    const DWORD error = GetLastError();
    // Missing ends the scan's retries at once, while other errors are tried again until its
    // timeout.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
        return ProbeOpenResult::Missing;
    }
    return ProbeOpenResult::Failed;
}

int64_t Win32DriveScanSystem::OpenTargetSize(const std::u16string& path) {
    return handle_ == INVALID_HANDLE_VALUE ? 0 : QueryTargetSize(handle_, Wide(path));
}

void Win32DriveScanSystem::CloseTarget() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool Win32DriveScanSystem::VolumeLabel(const std::u16string& path, std::u16string& label) {
    wchar_t text[256] = L"";
    const BOOL found = GetVolumeInformationW(Wide(path), text, 256, nullptr, nullptr, nullptr, nullptr, 0);
    text[255] = L'\0';
    label = found ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
    return found != FALSE;
}

bool Win32DriveScanSystem::IsRemoteDrive(char16_t letter) {
    wchar_t root[8];
    FormatWide(root, 8, L"%c:\\", static_cast<wchar_t>(letter));
    return GetDriveTypeW(root) == DRIVE_REMOTE;
}

/*
 * Gives a test a raw device under Wine by creating an 8 MiB image, linking it into the prefix's
 * dosdevices folder and polling until the device opens. The constructor stops at the first step
 * that fails, leaving ready_ false. Each path member is set before the step that creates its file
 * or link, so the destructor can clean up after a partial set-up.
 */
#include "shared/wine_drive_links.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // For a value that does not fit, the call returns the size it needs, so a too long value
    // counts as unset.
    return length > 0 && length < MAX_PATH ? value : L"";
}

bool MakeFile(const std::wstring& path, long long size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return sized;
}

bool DeviceOpens(const wchar_t* path) {
    HANDLE device = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    CloseHandle(device);
    return true;
}

}  // namespace

bool RunUnixCommand(const std::wstring& commandLine) {
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 30000);
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

WineDriveLinks::WineDriveLinks() {
    const std::wstring prefix = Environment(L"WINEPREFIX");
    if (prefix.empty()) return;
    const std::wstring tag = L"velmora-drives-" + std::to_wstring(GetCurrentProcessId());
    // Z: is the Unix root in every Wine prefix.
    image_ = L"/tmp/" + tag + L".img";
    filePath_ = L"C:\\" + tag + L".img";
    // image_ stays a Unix path for ln; Win32 calls reach the same file with Z: in front.
    if (!MakeFile(L"Z:" + image_, 8 << 20)) return;
    if (!MakeFile(filePath_, FileSize)) return;

    link_ = prefix + L"/dosdevices/v::";
    if (!RunUnixCommand(L"/bin/ln -sfn " + image_ + L" " + link_)) return;
    // Wine may take a moment to notice a new device.
    for (int i = 0; i < 200 && !ready_; ++i) {
        ready_ = DeviceOpens(L"\\\\.\\V:");
        if (!ready_) Sleep(50);
    }
}

WineDriveLinks::~WineDriveLinks() {
    if (!link_.empty()) RunUnixCommand(L"/bin/rm -f " + link_);
    if (!image_.empty()) DeleteFileW((L"Z:" + image_).c_str());
    if (!filePath_.empty()) DeleteFileW(filePath_.c_str());
}

// An extra device in the test's Wine prefix: \\.\V: reads an image file, by a link
// $WINEPREFIX/dosdevices/v:: that is removed again. Wine's drive letters (GetLogicalDrives)
// stay C: and Z:: the running mount manager does not learn of the link. Also a small
// file on C: for the command-line file.
#pragma once

#include <windows.h>

#include <string>

class WineDriveLinks {
public:
    WineDriveLinks();
    ~WineDriveLinks();
    WineDriveLinks(const WineDriveLinks&) = delete;
    WineDriveLinks& operator=(const WineDriveLinks&) = delete;

    // False when the prefix is unknown or \\.\V: never opened.
    bool Ready() const { return ready_; }
    const std::wstring& FilePath() const { return filePath_; }  // 1 MiB, on C:
    static constexpr long long FileSize = 1 << 20;

private:
    bool ready_ = false;
    std::wstring link_;
    std::wstring image_;
    std::wstring filePath_;
};

// Runs a Unix program (Wine starts it like any other process) and waits for it. Wine
// reports no exit code for it: check its effect instead. False when it did not start.
bool RunUnixCommand(const std::wstring& commandLine);

// Dispatches the thread's messages until done() holds; false after limitMs. The main
// window's elevation hint is dropped: its message box would wait for a click.
template <typename Done>
bool PumpMessagesUntil(Done done, DWORD limitMs = 60000) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > limitMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_APP + 3) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

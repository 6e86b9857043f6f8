// What a test of the program's test runs needs besides the running program: its controls
// read and worked from outside, its boxes, its result log, and targets to test on
// (temporary files, and a drive letter whose device is an image file).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program_support_win.h"

// Generous: a cold Wine start and a drive scan come before most windows.
inline constexpr DWORD GuardMs = 30000;

// Checks `done` every 50 ms; false when it still does not hold after `timeoutMs`.
template <typename Done>
bool PollUntil(Done done, DWORD timeoutMs = GuardMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

// --- The program's window, from outside -------------------------------------------

// The main window once its drive scan has ended (Reset enabled again), or nullptr.
HWND WaitForMainWindowReady(const ProgramRun& run);
// A button pressed as a click would press it.
void ClickButton(HWND dialog, int id);
// Selects `row` and tells the dialog, as choosing it with the mouse does.
void ChooseComboRow(HWND dialog, int id, int row);
void SetControlText(HWND control, const std::wstring& text);
std::vector<std::wstring> ComboItems(HWND combo);
std::wstring SelectedComboText(HWND combo);
bool IsTicked(HWND dialog, int id);
// Index of the first item that begins with `prefix`, or -1.
int FindComboItem(HWND combo, const std::wstring& prefix);
// The text of a message box.
std::wstring BoxText(HWND box);
// Closes a message box or dialog with one of its buttons.
void AnswerBox(HWND box, int button);

// --- An unattended run, watched -----------------------------------------------------

// How a run that was to ask nobody ended. Every visible top-level window of the program
// other than its main window and the drive scan's wait window counts as a box put to a
// person (a message box, the confirmation, anything else), recorded as "caption: text".
struct WatchedRun {
    DWORD exitCode = STILL_ACTIVE;    // STILL_ACTIVE: not ended in time, or held by a box
    std::vector<std::wstring> boxes;  // empty: none ever appeared
};
// Watches the program's windows until it ends, a box appears, or `timeoutMs` pass.
WatchedRun WatchUnattendedRun(const ProgramRun& run, DWORD timeoutMs = GuardMs);

// --- Files ------------------------------------------------------------------------

// A path in the temporary folder that no other test or run uses.
std::wstring UniqueTempPath(const wchar_t* name);
bool FileExists(const std::wstring& path);
std::string ReadAllBytes(const std::wstring& path);
bool WriteFilledFile(const std::wstring& path, size_t size, uint8_t fill);

// A file that is deleted again, with whatever the test made of it.
class TempFile {
public:
    explicit TempFile(const wchar_t* name) : path_(UniqueTempPath(name)) {}
    ~TempFile() { DeleteFileW(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

// The lines of a result log without their "\r\n"; empty when the file does not exist.
// `hadBom` tells whether it began with the UTF-8 byte-order mark.
std::vector<std::wstring> ReadLogLines(const std::wstring& path, bool* hadBom = nullptr);
std::vector<std::wstring> SplitAtTabs(const std::wstring& line);
bool StartsWith(const std::wstring& text, const std::wstring& prefix);

// --- A device target --------------------------------------------------------------

// \\.\<letter>: as a volume device that reads and writes an image file: a link in the
// Wine prefix's dosdevices folder, removed again with the image.
class ImageDevice {
public:
    ImageDevice(wchar_t letter, size_t size, uint8_t fill);
    ~ImageDevice();
    ImageDevice(const ImageDevice&) = delete;
    ImageDevice& operator=(const ImageDevice&) = delete;

    // False when the prefix is unknown or the device never opened.
    bool ready() const { return ready_; }
    std::wstring devicePath() const { return std::wstring(L"\\\\.\\") + letter_ + L":"; }
    // The image, as this process reaches it.
    std::wstring imagePath() const { return L"Z:" + unixImage_; }

private:
    wchar_t letter_;
    bool ready_ = false;
    std::wstring link_;
    std::wstring unixImage_;
};

/*
 * Works the program under test from another process, through window messages, its process handle
 * and the files it leaves behind. Values are read with sent messages that have a time limit, so a
 * hung window costs seconds instead of blocking the test, while clicks and answers to boxes are
 * posted, since they may open or close a modal window. A test usually waits for the main window to
 * be ready, sets controls, clicks, and then reads the log or target back. An image file linked
 * into the Wine prefix stands in for a raw device.
 */
#include "e2e/test_run_support_win.h"

#include <cwctype>

#include "resources/resource_ids.h"
#include "shared/wine_drive_links.h"

namespace {

constexpr int ResetButton = IDC_RESET;
constexpr DWORD SendTimeoutMs = 5000;

// Returns -1 when the send fails or times out. That is also the value of CB_ERR, so the combo
// helpers treat a window that does not answer like a list without a selection or items.
LRESULT SendTimed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, SendTimeoutMs, &result)) return -1;
    return static_cast<LRESULT>(result);
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = L"";
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    // For a value that does not fit, the call returns the size needed, which is MAX_PATH or more.
    // Such a value is given up as empty, just like an unset variable.
    return length > 0 && length < MAX_PATH ? value : L"";
}

bool DeviceOpens(const std::wstring& path) {
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    CloseHandle(device);
    return true;
}

struct BoxSearch {
    DWORD processId;
    std::vector<std::wstring>* boxes;
};

// The main window has Start/Stop, the wait window its message; nothing else may show.
BOOL CALLBACK RecordBox(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    // The two expected windows are told by a control they contain, not by their captions.
    // Returning TRUE keeps the enumeration going to the next window.
    if (GetDlgItem(window, IDC_START_STOP) || GetDlgItem(window, IDC_WAIT_MESSAGE)) return TRUE;
    search->boxes->push_back(WindowText(window) + L": " + BoxText(window));
    return TRUE;
}

}  // namespace

// Looks for boxes before it checks for the end, every 20 ms or so, as the wait on the process is
// also the pause between looks. A box ends the watch at once and leaves exitCode at STILL_ACTIVE.
WatchedRun WatchUnattendedRun(const ProgramRun& run, DWORD timeoutMs) {
    WatchedRun watched;
    const DWORD start = GetTickCount();
    while (watched.boxes.empty()) {
        BoxSearch search{run.processId(), &watched.boxes};
        EnumWindows(RecordBox, reinterpret_cast<LPARAM>(&search));
        if (!watched.boxes.empty()) break;
        if (WaitForSingleObject(run.process(), 20) == WAIT_OBJECT_0) {
            watched.exitCode = run.WaitForExit(0);
            break;
        }
        // The unsigned difference stays right even when the tick count wraps around to zero
        // between the two readings.
        if (GetTickCount() - start > timeoutMs) break;
    }
    return watched;
}

// The two waits have separate limits, so up to twice GuardMs can pass before this gives up.
HWND WaitForMainWindowReady(const ProgramRun& run) {
    HWND window = run.WaitForWindow(L"Velmora ", GuardMs);
    if (!window) return nullptr;
    if (!PollUntil([&] { return IsWindowEnabled(GetDlgItem(window, ResetButton)) != FALSE; })) return nullptr;
    return window;
}

void ClickButton(HWND dialog, int id) {
    // Posted, not sent: the handler may open a modal box, and a send would not return until that
    // box was closed.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ChooseComboRow(HWND dialog, int id, int row) {
    HWND combo = GetDlgItem(dialog, id);
    SendTimed(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    // CB_SETCURSEL does not notify the parent, so the dialog would keep its old setting without
    // this message. Both are sent, so the dialog has normally reacted when the function returns.
    SendTimed(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void SetControlText(HWND control, const std::wstring& text) {
    SendTimed(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    const LRESULT count = SendTimed(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // Zeroed anew for each item: a read that fails adds an empty string, and the later items
        // keep their row numbers.
        wchar_t text[1024] = {};
        SendTimed(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

std::wstring SelectedComboText(HWND combo) {
    const LRESULT selected = SendTimed(combo, CB_GETCURSEL, 0, 0);
    if (selected < 0) return L"";
    const std::vector<std::wstring> items = ComboItems(combo);
    // The selection and the items are read by separate messages, so the row is checked against the
    // list that was actually read.
    return static_cast<size_t>(selected) < items.size() ? items[static_cast<size_t>(selected)] : L"";
}

bool IsTicked(HWND dialog, int id) { return SendTimed(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

int FindComboItem(HWND combo, const std::wstring& prefix) {
    const std::vector<std::wstring> items = ComboItems(combo);
    for (size_t i = 0; i < items.size(); ++i) {
        if (StartsWith(items[i], prefix)) return static_cast<int>(i);
    }
    return -1;
}

std::wstring BoxText(HWND box) { return WindowText(GetDlgItem(box, 0xFFFF)); }

void AnswerBox(HWND box, int button) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

std::wstring UniqueTempPath(const wchar_t* name) {
    static int counter = 0;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // The process id separates concurrent test processes and the counter separates calls within
    // one, so the same name can be used again in a loop.
    return std::wstring(folder) + L"velmora-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L"-" + name;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAllBytes(const std::wstring& path) {
    // Shares reading, writing and deleting, so a log can be read while the program has it open for
    // writing. A file that cannot be opened reads as empty, like one that does not exist.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool WriteFilledFile(const std::wstring& path, size_t size, uint8_t fill) {
    // CREATE_ALWAYS empties an existing file first, so a test can also call this to restore a
    // target it has overwritten.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string bytes(size, static_cast<char>(fill));
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::vector<std::wstring> ReadLogLines(const std::wstring& path, bool* hadBom) {
    std::string bytes = ReadAllBytes(path);
    const bool bom = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (hadBom) *hadBom = bom;
    if (bom) bytes.erase(0, 3);
    std::wstring text(bytes.size(), L'\0');
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so the byte count is enough room: 读
    // is three bytes and one unit. Empty input makes the call return 0, which gives an empty text.
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                           static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);

    std::vector<std::wstring> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2) {
        lines.push_back(text.substr(begin, end - begin));
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));  // a line without its end shows up as such
    return lines;
}

std::vector<std::wstring> SplitAtTabs(const std::wstring& line) {
    std::vector<std::wstring> fields;
    size_t begin = 0;
    for (size_t end; (end = line.find(L'\t', begin)) != std::wstring::npos; begin = end + 1) {
        fields.push_back(line.substr(begin, end - begin));
    }
    // The rest is added even when empty, so there is at least one field: "a\t\tb" gives "a", ""
    // and "b".
    fields.push_back(line.substr(begin));
    return fields;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

ImageDevice::ImageDevice(wchar_t letter, size_t size, uint8_t fill) : letter_(letter) {
    const std::wstring prefix = Environment(L"WINEPREFIX");
    if (prefix.empty()) return;
    // Z: is the Unix root in every Wine prefix.
    unixImage_ = L"/tmp/velmora-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + letter + L".img";
    if (!WriteFilledFile(imagePath(), size, fill)) return;
    // In dosdevices a name with two colons, such as "d::", is the raw device, while "d:" would be
    // the root of a file system. The member is set before the command runs, so the destructor
    // cleans up after a failure too.
    link_ = prefix + L"/dosdevices/" + static_cast<wchar_t>(towlower(letter)) + L"::";
    if (!RunUnixCommand(L"/bin/ln -sfn " + unixImage_ + L" " + link_)) return;
    // Wine may take a moment to notice a new device.
    ready_ = PollUntil([&] { return DeviceOpens(devicePath()); }, 10000);
}

ImageDevice::~ImageDevice() {
    // An early return from the constructor still leads here, so each part is removed only if its
    // path was set. The link goes first and does not outlive the image it points to.
    if (!link_.empty()) RunUnixCommand(L"/bin/rm -f " + link_);
    if (!unixImage_.empty()) DeleteFileW(imagePath().c_str());
}

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "e2e/program_support_win.h"
#include "e2e/test_run_support_win.h"

namespace {

constexpr DWORD WindowTimeoutMs = 20000;

// The drive scan disables every control until it is done; Reset comes back last.
bool WaitForScanEnd(HWND window, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!IsWindowEnabled(GetDlgItem(window, 1008))) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

// The file names, in lower case, of the modules loaded in another process.
std::set<std::wstring> LoadedModules(DWORD processId) {
    std::set<std::wstring> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        std::wstring name = module.szModule;
        for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
        names.insert(name);
    }
    CloseHandle(snapshot);
    return names;
}

const wchar_t SyntaxText[] =
    L"Syntax:\n\t/r\tstart read test\n\t/w\tstart write test\n\t/wr\tstart write+read test\n\t/wrv\t"
    L"start write+read+verify test\n\t/check\tstart whole-target check: write all, read all back; /t is "
    L"ignored\n"
    L"\t/suite\tstart the standard suite: fixed cells, /t seconds each (default 5)\n"
    L"\t/readonly\twith /suite: its read cells only\n"
    L"\t/compare file\twith /suite: an earlier suite's JSON report to compare with\n"
    L"\t/d drive\tdrive to test, eg C:\n\t/t time\tduration in seconds\n"
    L"\t/warmup seconds\tbefore the duration: run but not counted, 0-600\n"
    L"\t/mix percent\twith /w: percent of requests that read, 0-100\n"
    L"\t/b blocksize\tblock size in KB, eg 64\n\t/x\texit after test\n\t/l logfile\tfile to output "
    L"result into\n\t/DESTROYDATA\tno confirmation prompt for write test\n\t/o percent\tdrive postion "
    L"to start test at\n\t/z filename\tfile to use instead of drive\n\t/p count\tcount of parallel "
    L"threads 1-16\n\t/q depth\trequests each thread keeps in flight 1-32\n\t/random\trandom access "
    L"test; /seed number repeats one\n\t/json file\tfile to add each test's JSON report to\n";

TEST(ProgramEndToEnd, SyntaxSwitchShowsTheSyntaxBoxAndEndsWithCodeZero) {
    for (const wchar_t* sw : {L"/?", L"/h", L"-H"}) {
        ProgramRun run(sw);
        ASSERT_TRUE(run.started());
        HWND box = run.WaitForWindow(L"Velmora", WindowTimeoutMs);
        ASSERT_NE(box, nullptr) << "no syntax box for " << sw;
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
        // The message box keeps its text in the static control 0xFFFF.
        EXPECT_EQ(WindowText(GetDlgItem(box, 0xFFFF)), SyntaxText);
        EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
    }
}

// An unattended run has nobody to close the box, wherever /? stands: the text goes to its
// output, line by line.
TEST(ProgramEndToEnd, SyntaxSwitchInAnUnattendedRunPrintsTheSyntaxAndEndsWithCodeZero) {
    std::vector<std::wstring> expected;
    std::wstring text = SyntaxText;
    for (size_t begin = 0, end; (end = text.find(L'\n', begin)) != std::wstring::npos; begin = end + 1) {
        expected.push_back(text.substr(begin, end - begin));
    }
    for (const wchar_t* line : {L"/r /x /?", L"/? /w /x"}) {
        SCOPED_TRACE(testing::Message() << std::string(line, line + wcslen(line)));
        TempFile output(L"syntax.out");
        ProgramRun run(line, output.path());
        ASSERT_TRUE(run.started());
        const WatchedRun watched = WatchUnattendedRun(run);
        EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
        EXPECT_EQ(watched.exitCode, 0u);
        EXPECT_EQ(ReadLogLines(output.path()), expected);
    }
}

TEST(ProgramEndToEnd, MainWindowOpensCentredAndEscapeEndsTheProgram) {
    ProgramRun run(L"");
    ASSERT_TRUE(run.started());
    HWND window = run.WaitForWindow(L"Velmora ", WindowTimeoutMs);
    ASSERT_NE(window, nullptr);

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    EXPECT_EQ(client.left, work.left + (work.right - work.left) / 2 - cw / 2);
    EXPECT_EQ(client.top, work.top + (work.bottom - work.top) / 2 - ch / 2);

    // The controls a user sees first.
    EXPECT_EQ(WindowText(GetDlgItem(window, 1000)), L"开始");
    EXPECT_EQ(WindowText(GetDlgItem(window, 1008)), L"重置");
    EXPECT_EQ(WindowText(GetDlgItem(window, 1017)), L"将结果记录到文件");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 1001)));
    HWND units = GetDlgItem(window, 1023);
    EXPECT_EQ(SendMessageW(units, CB_GETCOUNT, 0, 0), 5) << "four rate units and IOPS";
    EXPECT_EQ(SendMessageW(units, CB_GETCURSEL, 0, 0), 0);
    HWND blockSizes = GetDlgItem(window, 1015);
    EXPECT_EQ(SendMessageW(blockSizes, CB_GETCOUNT, 0, 0), 16);
    EXPECT_EQ(SendMessageW(blockSizes, CB_GETITEMDATA, 15, 0), 16777216);
    // The four tests keep their rows; the whole-target check is the fifth, the standard
    // suite and its read-only form follow.
    HWND modes = GetDlgItem(window, 1024);
    ASSERT_EQ(SendMessageW(modes, CB_GETCOUNT, 0, 0), 7);
    for (LRESULT item = 0; item < 5; ++item) EXPECT_EQ(SendMessageW(modes, CB_GETITEMDATA, item, 0), item);
    const wchar_t* const lastLabels[] = {L"全盘检查", L"基准套件", L"基准套件 (只读)"};
    for (LRESULT item = 4; item < 7; ++item) {
        wchar_t label[32] = {};
        SendMessageW(modes, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(label));
        EXPECT_EQ(std::wstring(label), lastLabels[item - 4]);
    }

    ASSERT_TRUE(WaitForScanEnd(window, WindowTimeoutMs));
    EXPECT_GT(SendMessageW(GetDlgItem(window, 1003), CB_GETCOUNT, 0, 0), 0);

    // Esc in a dialog is IDCANCEL, which is Exit.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof(gui);
    HWND focus = GetGUIThreadInfo(run.threadId(), &gui) && gui.hwndFocus ? gui.hwndFocus : window;
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
}

// shell32 (with the five DLLs it brings) and winmm are loaded at their first use, not
// before the window opens: under Wine they held the window back (docs/performance.md).
TEST(ProgramEndToEnd, TheWindowOpensAndScansWithoutShell32OrWinmm) {
    ProgramRun run(L"");
    ASSERT_TRUE(run.started());
    HWND window = run.WaitForWindow(L"Velmora ", WindowTimeoutMs);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForScanEnd(window, WindowTimeoutMs));

    const std::set<std::wstring> modules = LoadedModules(run.processId());
    ASSERT_EQ(modules.count(L"velmora.exe"), 1u);
    ASSERT_EQ(modules.count(L"user32.dll"), 1u);
    EXPECT_EQ(modules.count(L"shell32.dll"), 0u);
    EXPECT_EQ(modules.count(L"winmm.dll"), 0u);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
}

// The list a thread's combo box has dropped, if one is open.
HWND DroppedList(DWORD threadId) {
    HWND found = nullptr;
    EnumThreadWindows(
        threadId,
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[32] = {};
            GetClassNameW(window, name, 32);
            if (!IsWindowVisible(window) || wcscmp(name, L"ComboLBox") != 0) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The lists have no integral height, which is faster to make: each is sized to its
// rows as it drops, so none is cut short or shows empty space.
TEST(ProgramEndToEnd, EveryDropDownListShowsItsRowsWhole) {
    ProgramRun run(L"");
    ASSERT_TRUE(run.started());
    HWND window = run.WaitForWindow(L"Velmora ", WindowTimeoutMs);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForScanEnd(window, WindowTimeoutMs));

    // Drives, block sizes, modes, units.
    for (int id : {1003, 1015, 1024, 1023}) {
        HWND box = GetDlgItem(window, id);
        const LRESULT rows = SendMessageW(box, CB_GETCOUNT, 0, 0);
        const LRESULT rowHeight = SendMessageW(box, CB_GETITEMHEIGHT, 0, 0);
        ASSERT_GT(rows, 0) << id;
        ASSERT_GT(rowHeight, 0) << id;
        SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
        HWND list = DroppedList(run.threadId());
        ASSERT_NE(list, nullptr) << id;
        RECT inner{};
        GetClientRect(list, &inner);
        EXPECT_EQ(inner.bottom - inner.top, std::min<LRESULT>(rows, 30) * rowHeight) << id << " with " << rows << " rows";
        SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
}

TEST(ProgramEndToEnd, CloseBoxEndsTheProgram) {
    ProgramRun run(L"/p 4");
    ASSERT_TRUE(run.started());
    HWND window = run.WaitForWindow(L"Velmora ", WindowTimeoutMs);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
}

// A /z path longer than the drive list can hold would have been cut to another file's
// name: it is refused before any window, on the console of an unattended run.
TEST(ProgramEndToEnd, AFilePathTooLongForTheListIsRefusedNotCut) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring output = std::wstring(temp) + L"velmora-long-path-output.txt";
    const std::wstring longPath = std::wstring(temp) + std::wstring(300 - wcslen(temp), L'x');
    {
        ProgramRun run(L"/w /z " + longPath + L" /DESTROYDATA /x", output);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 1u);
    }
    HANDLE file = CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[512] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    DeleteFileW(output.c_str());
    EXPECT_EQ(std::string(text, read),
              "error: The file given with /z is longer than 255 characters; give a shorter path.\r\n");
}

}  // namespace

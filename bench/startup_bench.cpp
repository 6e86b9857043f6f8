// Benchmark, not a test: how much longer velmora.exe takes than a trivial dialog program
// from the start of its process to its visible main window.
// Built and run by hand (see docs/performance.md, "Start-up to the visible main window").
//
//   startup_bench.exe [pairs] [--exe PATH] [--versus PATH]
//
// Each pair starts velmora.exe (beside this program, or --exe) and the trivial dialog one
// after the other, the side that goes first alternating, and times each from CreateProcess
// to the first visible top-level window of that process with the expected caption; the
// window is then closed and the process waited for. As a second figure, the time until
// the process then first waits for input (WaitForInputIdle): the dialog has finished
// WM_INITDIALOG and its message loop runs. --versus PATH replaces the trivial
// dialog by a second build of the program (caption "Velmora " too), to compare two builds.
// One pair that is not counted warms both up first.
//
// The trivial dialog is this program started with --trivial-dialog, from a copy whose
// header says GUI subsystem, as velmora.exe's does (a console program would get a
// console first): a caption and one button from an in-memory template, nothing else.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_timing_win.h"

namespace {

const wchar_t* const ProgramCaption = L"Velmora ";
const wchar_t* const TrivialCaption = L"Trivial ";
const char* const TrivialSwitch = "--trivial-dialog";

// ---------------------------------------------------------------------------------------
// The trivial dialog

INT_PTR CALLBACK TrivialDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        case WM_CLOSE: EndDialog(window, 0); return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) EndDialog(window, 0);
            return TRUE;
        default: return FALSE;
    }
}

// DLGTEMPLATE with a font, one item; every part WORD-aligned, the item DWORD-aligned.
int ShowTrivialDialog() {
    alignas(4) WORD buffer[256] = {};
    WORD* p = buffer;
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(p);
    dialog->style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
    dialog->cdit = 1;
    dialog->cx = 264;
    dialog->cy = 211;
    p = reinterpret_cast<WORD*>(dialog + 1);
    *p++ = 0;  // no menu
    *p++ = 0;  // standard class
    for (const wchar_t* c = TrivialCaption; *c; ++c) *p++ = static_cast<WORD>(*c);
    *p++ = 0;
    *p++ = 8;  // point size
    for (const wchar_t* c = L"MS Shell Dlg"; *c; ++c) *p++ = static_cast<WORD>(*c);
    *p++ = 0;
    p = reinterpret_cast<WORD*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t{3});
    auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(p);
    item->style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    item->x = 211;
    item->y = 191;
    item->cx = 46;
    item->cy = 14;
    item->id = IDCANCEL;
    p = reinterpret_cast<WORD*>(item + 1);
    *p++ = 0xFFFF;
    *p++ = 0x0080;  // button
    for (const wchar_t* c = L"Exit"; *c; ++c) *p++ = static_cast<WORD>(*c);
    *p++ = 0;
    *p++ = 0;  // no creation data
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(buffer), nullptr,
                            TrivialDialogProc, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Timing



std::wstring Directory(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// A copy of this program that Windows starts as a GUI program.
bool MakeGuiCopy(const std::wstring& to) {
    if (!CopyFileW(OwnPath().c_str(), to.c_str(), FALSE)) return false;
    HANDLE file = CreateFileW(to.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    IMAGE_DOS_HEADER dos{};
    DWORD done = 0;
    bool ok = ReadFile(file, &dos, sizeof dos, &done, nullptr) && done == sizeof dos;
    // Subsystem sits at the same offset in the 32- and 64-bit optional headers.
    const LONG subsystemAt = dos.e_lfanew + 4 + static_cast<LONG>(sizeof(IMAGE_FILE_HEADER)) +
                             static_cast<LONG>(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem));
    const WORD gui = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    ok = ok && SetFilePointer(file, subsystemAt, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         WriteFile(file, &gui, sizeof gui, &done, nullptr) && done == sizeof gui;
    CloseHandle(file);
    return ok;
}

struct Side {
    const wchar_t* name;
    std::wstring commandLine;
    const wchar_t* caption;
};

struct FindRequest {
    DWORD processId;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM lParam) {
    auto* request = reinterpret_cast<FindRequest*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != request->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    if (wcscmp(caption, request->caption) != 0) return TRUE;
    request->found = window;
    return FALSE;
}

struct StartTimes {
    double shown = -1;  // ms from CreateProcess to the visible window; negative on failure
    double ready = -1;  // ms to when its thread then first waits for input (WaitForInputIdle)
};

StartTimes TimeOneStart(const Side& side) {
    StartTimes times;
    std::wstring commandLine = side.commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = NowMs();
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fprintf(stderr, "cannot start %ls: error %lu\n", side.commandLine.c_str(), GetLastError());
        return times;
    }
    FindRequest request{process.dwProcessId, side.caption, nullptr};
    while (NowMs() - start < 30000) {
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&request));
        if (request.found) {
            times.shown = NowMs() - start;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (request.found) {
        // The rest of WM_INITDIALOG runs after the window has been shown; the first paint
        // comes once the dialog's message loop runs.
        if (WaitForInputIdle(process.hProcess, 30000) == 0) times.ready = NowMs() - start;
        PostMessageW(request.found, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        fprintf(stderr, "%ls did not end; terminated\n", side.name);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (times.shown < 0) fprintf(stderr, "%ls showed no window \"%ls\"\n", side.name, side.caption);
    return times;
}

void PrintSummary(const char* what, const std::vector<double>& values) {
    printf("%-28s median %7.1f ms   min %7.1f   quartiles %7.1f .. %7.1f   max %7.1f\n", what,
           Quantile(values, 0.5), Quantile(values, 0.0), Quantile(values, 0.25), Quantile(values, 0.75),
           Quantile(values, 1.0));
}

// Arguments arrive in the ANSI code page; paths in it are enough here.
std::wstring Wide(const char* text) {
    wchar_t buffer[MAX_PATH * 2] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, MAX_PATH * 2 - 1);
    return buffer;
}

}  // namespace

// Only user32 and kernel32 beside the C runtime: the trivial dialog loads nothing more.
int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], TrivialSwitch) == 0) return ShowTrivialDialog();

    int pairs = 10;
    std::wstring program = Directory(OwnPath()) + L"velmora.exe";
    std::wstring versus;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--exe") == 0 && i + 1 < argc) {
            program = Wide(argv[++i]);
        } else if (strcmp(argv[i], "--versus") == 0 && i + 1 < argc) {
            versus = Wide(argv[++i]);
        } else if (atoi(argv[i]) > 0) {
            pairs = atoi(argv[i]);
        } else {
            fprintf(stderr, "usage: %s [pairs] [--exe PATH] [--versus PATH]\n", argv[0]);
            return 2;
        }
    }

    Side first{L"velmora", L"\"" + program + L"\"", ProgramCaption};
    Side second{L"trivial", L"", TrivialCaption};
    if (versus.empty()) {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::wstring copy = std::wstring(temp) + L"velmora_trivial_dialog.exe";
        if (!MakeGuiCopy(copy)) {
            fprintf(stderr, "cannot make the trivial dialog program %ls\n", copy.c_str());
            return 1;
        }
        second.commandLine = L"\"" + copy + L"\" " + Wide(TrivialSwitch);
    } else {
        second = Side{L"versus", L"\"" + versus + L"\"", ProgramCaption};
    }
    printf("A = %ls\nB = %ls\n", first.commandLine.c_str(), second.commandLine.c_str());

    // Warm-up: the files are read and Wine's first-start work is done.
    TimeOneStart(first);
    TimeOneStart(second);

    std::vector<double> aTimes, bTimes, differences, aReady, bReady, readyDifferences;
    printf("                   --- to the visible window ---    --- to input idle ---\n");
    printf("pair  first     A ms     B ms   A - B ms     A ms     B ms   A - B ms\n");
    for (int pair = 0; pair < pairs; ++pair) {
        const bool aFirst = pair % 2 == 0;
        StartTimes a, b;
        if (aFirst) {
            a = TimeOneStart(first);
            b = TimeOneStart(second);
        } else {
            b = TimeOneStart(second);
            a = TimeOneStart(first);
        }
        if (a.shown < 0 || b.shown < 0 || a.ready < 0 || b.ready < 0) return 1;
        aTimes.push_back(a.shown);
        bTimes.push_back(b.shown);
        differences.push_back(a.shown - b.shown);
        aReady.push_back(a.ready);
        bReady.push_back(b.ready);
        readyDifferences.push_back(a.ready - b.ready);
        printf("%4d  %-5s %8.1f %8.1f %10.1f %8.1f %8.1f %10.1f\n", pair + 1, aFirst ? "A" : "B", a.shown, b.shown,
               a.shown - b.shown, a.ready, b.ready, a.ready - b.ready);
        fflush(stdout);
    }
    PrintSummary("A (start to window)", aTimes);
    PrintSummary("B (start to window)", bTimes);
    PrintSummary("A - B", differences);
    PrintSummary("A (start to input idle)", aReady);
    PrintSummary("B (start to input idle)", bReady);
    PrintSummary("A - B (input idle)", readyDifferences);
    return 0;
}

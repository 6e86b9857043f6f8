/*
 * Launches a program as a child process and follows it through its process handle and top-level
 * windows. The constructors lead to Start, which fills process_; when a start fails it stays
 * zeroed, so started() is false and the destructor has nothing to close. WaitForWindow and
 * WaitForExit both wait on that handle, so started() must hold before either is called.
 */
#include "e2e/program_support_win.h"

#include <vector>

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // The + 1 keeps the backslash: "C:\t\tests.exe" becomes "C:\t\", so the program is looked for
    // beside the running test.
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder + L"velmora.exe";
}

std::wstring WindowText(HWND window) {
    wchar_t text[4096] = {};
    // WM_GETTEXT also reads controls of another process, which GetWindowTextW does not. A hung
    // window or a wait over 5 seconds leaves the zeroed buffer, hence an empty string.
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return text;
}

ProgramRun::ProgramRun(const std::wstring& arguments) { Start(ProgramPath(), arguments, nullptr); }

ProgramRun::ProgramRun(const std::wstring& arguments, const std::wstring& outputPath)
    : ProgramRun(ProgramPath(), arguments, outputPath) {}

ProgramRun::ProgramRun(const std::wstring& programPath, const std::wstring& arguments,
                       const std::wstring& outputPath) {
    // The TRUE makes the handle inheritable; without it the child could not write to the file.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    Start(programPath, arguments, output);
    CloseHandle(output);  // the program holds its own copy
}

void ProgramRun::Start(const std::wstring& programPath, const std::wstring& arguments, HANDLE output) {
    std::wstring commandLine = L"\"" + programPath + L"\" " + arguments;
    // CreateProcessW may write into its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, output ? TRUE : FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
        process_ = PROCESS_INFORMATION{};
    }
}

ProgramRun::~ProgramRun() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        // Termination is asynchronous; waiting lets the program's open files close before callers
        // delete them.
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

namespace {

struct Search {
    DWORD processId;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Returning TRUE goes on to the next window. Testing the owner first means no message goes to
    // other programs' windows.
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    if (WindowText(window) != search->caption) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

HWND ProgramRun::WaitForWindow(const wchar_t* caption, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    do {
        Search search{process_.dwProcessId, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        // This wait is also the 100 ms pause between scans, and ends the search early once the
        // program has exited.
        if (WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

DWORD ProgramRun::WaitForExit(DWORD timeoutMs) const {
    if (WaitForSingleObject(process_.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// Lets the log tests start this very binary as "another program" that holds a file
// open without sharing: when VELMORA_TEST_HOLD_FILE is set, the process opens that file
// before any test runs, signals VELMORA_TEST_HOLD_READY, keeps it for
// VELMORA_TEST_HOLD_MS, signals VELMORA_TEST_HOLD_RELEASED, closes it and exits.
#include <windows.h>

#include <cwchar>

namespace {

void SignalNamedEvent(const wchar_t* variable) {
    wchar_t name[128];
    if (!GetEnvironmentVariableW(variable, name, 128)) return;
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
}

struct FileHolder {
    FileHolder() {
        wchar_t path[MAX_PATH];
        if (!GetEnvironmentVariableW(L"VELMORA_TEST_HOLD_FILE", path, MAX_PATH)) return;
        wchar_t holdText[32] = L"0";
        GetEnvironmentVariableW(L"VELMORA_TEST_HOLD_MS", holdText, 32);
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) ExitProcess(1);
        SignalNamedEvent(L"VELMORA_TEST_HOLD_READY");
        Sleep(static_cast<DWORD>(wcstoul(holdText, nullptr, 10)));
        SignalNamedEvent(L"VELMORA_TEST_HOLD_RELEASED");
        CloseHandle(file);
        ExitProcess(0);
    }
};

const FileHolder holder;

}  // namespace

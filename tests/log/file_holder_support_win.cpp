// Lets the log tests start this very binary as "another program" that holds a file
// open without sharing: when VELMORA_TEST_HOLD_FILE is set, the process opens that file
// before any test runs, signals VELMORA_TEST_HOLD_READY, keeps it for
// VELMORA_TEST_HOLD_MS (or, with VELMORA_TEST_HOLD_UNTIL, until that named event is set,
// a minute at most), signals VELMORA_TEST_HOLD_RELEASED, closes it and exits.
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
        wchar_t until[128];
        HANDLE release = GetEnvironmentVariableW(L"VELMORA_TEST_HOLD_UNTIL", until, 128)
                             ? OpenEventW(SYNCHRONIZE, FALSE, until)
                             : nullptr;
        if (release) {
            WaitForSingleObject(release, 60000);
            CloseHandle(release);
        } else {
            Sleep(static_cast<DWORD>(wcstoul(holdText, nullptr, 10)));
        }
        SignalNamedEvent(L"VELMORA_TEST_HOLD_RELEASED");
        CloseHandle(file);
        ExitProcess(0);
    }
};

const FileHolder holder;

}  // namespace

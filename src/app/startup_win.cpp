#include "app/startup_win.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/command_line.h"
#include "app/worker_thread_win.h"
#include "core/suite_cells.h"
#include "crash/crash_capture_win.h"
#include "log/result_log_win.h"
#include "state/app_state_win.h"
#include "state/console_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/hand_over_state_win.h"
#include "state/streams_win.h"
#include "state/worker_handover_win.h"
#include "ui/run_control_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"
#include "win32/owned_handle_win.h"

namespace {

const wchar_t* const ProgramCaption = L"Velmora";

std::vector<std::u16string> ProgramArguments() {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < __argc; ++i) {
        arguments.emplace_back(AsPortable(__wargv[i]));
    }
    return arguments;
}

void ApplyCommandLine(const CommandLineSettings& settings) {
    appState.commandLineMode = settings.mode;
    appState.exitAfterTest = settings.exitAfterTest;
    appState.noConfirm = settings.noConfirm;
    appState.logRequested = settings.logRequested;
    CopyBounded(resultLog.path, settings.logPath);
    CopyBounded(appState.commandLineDrive, settings.drive);
    CopyBounded(appState.commandLineFile, settings.file);
    appState.commandLineFileEntry = -1;  // until a scan has probed the file
    appState.duration = settings.durationMs;
    appState.blockSize = settings.blockSize;
    appState.startPercent = settings.startPercent;
    appState.streamCount = settings.streamCount;
    appState.depth = settings.depth;
    appState.random = settings.random;
    appState.seed = settings.seed;
    appState.seedFixed = settings.seedGiven;
    CopyBounded(appState.jsonPath, settings.jsonPath);
    appState.warmupSeconds = settings.warmupSeconds;
    appState.mixReadPercent = settings.mixReadPercent;
    appState.commandLineSuite = settings.suite;
    appState.suiteReadOnly = settings.suiteReadOnly;
    appState.suiteWarmupSeconds = settings.warmupGiven ? settings.warmupSeconds : SuiteDefaultWarmupSeconds;
    CopyBounded(appState.comparePath, settings.comparePath);
}

// An unattended run reports to its console and fails with its exit code; otherwise a box.
void RefuseCommandLine(const wchar_t* reason, bool unattended) {
    if (unattended) {
        PrintConsoleLine((std::wstring(L"error: ") + reason).c_str());
        appState.exitCode = 1;
    } else {
        MessageBoxW(nullptr, reason, ProgramCaption, MB_ICONWARNING);
    }
}

// An unattended run has nobody to close a box: it prints the text, line by line.
void ShowSyntax(bool unattended) {
    if (!unattended) {
        MessageBoxW(nullptr, AsWide(commandLineSyntax), ProgramCaption, MB_OK);
        return;
    }
    SetUpConsole();
    std::wstring line;
    for (const wchar_t* c = AsWide(commandLineSyntax); *c != L'\0'; ++c) {
        if (*c != L'\n') {
            line += *c;
            continue;
        }
        PrintConsoleLine(line.c_str());
        line.clear();
    }
    if (!line.empty()) PrintConsoleLine(line.c_str());
}

// Lets unbuffered device access extend valid data; best effort.
void EnableVolumeMaintenancePrivilege() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &opened)) return;
    const OwnedHandle token(opened);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, L"SeManageVolumePrivilege", &privileges.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
}

}  // namespace

bool StartUp(LPTHREAD_START_ROUTINE workerRoutine) {
    appState.moduleInstance = GetModuleHandleW(nullptr);
    InitCommonControls();
    // Armed before anything else can fail, and before any window or thread exists.
    StartCrashCapture(appState.moduleInstance);
    appState.crashCaptureActive = true;
    TextCallInit();

    appState.lockedVolumes.clear();
    driveList.clear();

    if (GetVersion() & 0x80000000u) {
        MessageBoxW(nullptr, L"Velmora is not compatible with this version of Windows", ProgramCaption, MB_OK);
        return false;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    appState.streamCount = 1;
    resultLog.path[0] = L'\0';
    appState.unitBase = 1024;
    appState.unitBits = 0;
    appState.unitIops = false;

    const CommandLineSettings settings = ParseCommandLine(ProgramArguments());
    if (settings.showSyntax) {
        ShowSyntax(WantsConsole(settings));
        return false;
    }
    ApplyCommandLine(settings);
    if (WantsConsole(settings)) SetUpConsole();
    if (settings.fileTooLong) {
        RefuseCommandLine(L"The file given with /z is longer than 255 characters; give a shorter path.",
                          WantsConsole(settings));
        return false;
    }
    if (!settings.refusal.empty()) {
        RefuseCommandLine(AsWide(settings.refusal.c_str()), WantsConsole(settings));
        return false;
    }

    EnableVolumeMaintenancePrivilege();

    handOver.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handOver.commandEvent) return false;
    handOver.commandPosted = 0;
    handOver.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handOver.ackEvent) return false;

    handOver.workerThread = CreateThread(nullptr, 0, workerRoutine, nullptr, 0, nullptr);
    if (!handOver.workerThread) return false;
    SetThreadPriority(handOver.workerThread, THREAD_PRIORITY_TIME_CRITICAL);

    // The write buffers are filled when a test starts (StartTest fills them whenever
    // the write zeros box differs from what they hold): filling 16 MiB per stream here
    // would keep the window from showing for tens of milliseconds. A queued test's lanes
    // are made when it starts, once its buffers are known to be allowed.
    return AllocateStreams();
}

void ShutDown() {
    // The worker uses the events and the stream buffers until its thread has ended. Exit
    // has usually sent Quit already; a worker that cannot be shown to have ended keeps
    // them, and the end of the process takes them back.
    bool workerEnded = true;
    if (handOver.workerThread) {
        workerEnded = EndWorkerThread();
        CloseHandle(handOver.workerThread);
        handOver.workerThread = nullptr;
    }

    if (workerEnded) {
        if (handOver.commandEvent) CloseHandle(handOver.commandEvent);
        if (handOver.ackEvent) CloseHandle(handOver.ackEvent);
        handOver.commandEvent = nullptr;
        handOver.ackEvent = nullptr;
    }

    free(graphHistory.samples);
    graphHistory.samples = nullptr;
    free(graphHistory.warmup);
    graphHistory.warmup = nullptr;

    if (workerEnded) ReleaseStreams();

    // Writes what the last test left pending, then turns the log off; text it had to give
    // up is told once.
    CloseResultLog();
    TellLogFailure();

    driveList.clear();
    driveList.shrink_to_fit();
    if (appState.consoleAllocated) FreeConsole();
    appState.consoleAllocated = false;
    appState.lockedVolumes.clear();
    appState.lockedVolumes.shrink_to_fit();

    if (appState.crashCaptureActive) {
        appState.crashCaptureActive = false;
        RemoveCrashCapture();
    }
}

#include "ui/run_control_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/run_tables.h"
#include "resources/resource_ids.h"
#include "shared/wine_drive_links.h"
#include "state/app_state_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/hand_over_state_win.h"
#include "state/worker_handover_win.h"
#include "ui/drive_scan_window_win.h"
#include "ui/duration_text.h"
#include "ui/main_dialog_win.h"
#include "win32/text_call_win.h"

namespace {

// Stands in for the test worker: notes each command it takes and acknowledges it, until
// Quit. One that does not answer ends at its first command without taking it, as a worker
// that has died would. The ack event orders its notes before the window reads them.
struct StandInWorker {
    std::vector<int32_t> commands;
    bool answers = true;
};

StandInWorker standIn;

DWORD WINAPI StandInWorkerThread(void*) {
    for (;;) {
        if (WaitForSingleObject(handOver.commandEvent, INFINITE) != WAIT_OBJECT_0) return 1;
        const int32_t command = handOver.command;
        if (!standIn.answers) return 0;
        standIn.commands.push_back(command);
        SetEvent(handOver.ackEvent);
        if (command == Quit) return 0;
    }
}

std::wstring Text(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The real main window over C: alone, with a stand-in worker behind the hand-over.
class RunControl : public ::testing::Test {
protected:
    void SetUp() override {
        TextCallInit();  // as start-up does: the captions are set through the wide calls
        appState.moduleInstance = GetModuleHandleW(nullptr);
        appState.unitBase = 1024;
        appState.blockSize = 0;
        appState.exitAfterTest = false;
        appState.exitCode = 0;
        appState.duration = 0;
        wcscpy(appState.commandLineDrive, L"C:");
        appState.commandLineFile[0] = L'\0';
        standIn = StandInWorker{};
        handOver.link = WorkerLink{};
        handOver.testRunning = 0;
        handOver.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        handOver.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        handOver.workerThread = CreateThread(nullptr, 0, StandInWorkerThread, nullptr, 0, nullptr);
        ASSERT_TRUE(handOver.workerThread);
        main_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDlgProc, 0);
        ASSERT_TRUE(main_);
        ASSERT_TRUE(PumpMessagesUntil([] { return driveScan.waitWindow == nullptr; }));
    }
    void TearDown() override {
        EndWorkerThread();
        if (IsWindow(main_)) DestroyWindow(main_);
        appState.mainWindow = nullptr;
        appState.exitAfterTest = false;
        free(graphHistory.samples);
        graphHistory.samples = nullptr;
        driveList.clear();
        CloseHandle(handOver.workerThread);
        CloseHandle(handOver.commandEvent);
        CloseHandle(handOver.ackEvent);
        handOver.workerThread = handOver.commandEvent = handOver.ackEvent = nullptr;
    }

    void PressStartStop() { SendMessageW(main_, WM_COMMAND, IDC_START_STOP, 0); }
    HWND Control(int id) const { return GetDlgItem(main_, id); }
    // Whether the window is idle or runs a test, as the user sees it.
    void ExpectRunning(bool running) const {
        EXPECT_EQ(handOver.testRunning, running ? 1 : 0);
        EXPECT_EQ(Text(Control(IDC_START_STOP)), running ? L"停止" : L"开始");
        EXPECT_EQ(IsWindowEnabled(Control(IDC_RESET)) != FALSE, !running);
        EXPECT_EQ(IsWindowEnabled(Control(IDC_BLOCK_SIZE)) != FALSE, !running);
    }
    // Takes the close an unattended run posts to its window; false when none came.
    bool TakeClose() {
        MSG message;
        return PeekMessageW(&message, main_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    HWND main_ = nullptr;
};

TEST_F(RunControl, StartHandsTheSettingsOverAndStopPutsTheWindowBack) {
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start}));
    EXPECT_STREQ(appState.targetPath, L"\\\\.\\C:") << "the selected drive";

    PressStartStop();
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop}));
}

TEST_F(RunControl, TimedTestCountsDownAndEndsWhenTheWorkerSaysSo) {
    SetWindowTextW(Control(IDC_DURATION), L"0:05");
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(appState.duration, 5000);

    OnTimer(TimerCountdown);
    EXPECT_EQ(appState.remainingMs, 4000);
    EXPECT_EQ(Text(Control(IDC_DURATION)), Wide(CountdownText(4000)));

    OnTestFinished();
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop}));
    EXPECT_EQ(Text(Control(IDC_DURATION)), Wide(CountdownText(5000))) << "the duration as it was set";

    // One that comes after the test was stopped stops nothing more.
    OnTestFinished();
    EXPECT_EQ(standIn.commands.size(), 2u);
}

TEST_F(RunControl, TargetThatCannotBeOpenedEndsTheUnattendedRunAsFailed) {
    appState.exitAfterTest = true;
    OnTargetOpenFailed(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(standIn.commands.empty()) << "no test runs: nothing to end";

    OnCommandLineStart();
    ExpectRunning(true);
    OnTargetOpenFailed(ERROR_ACCESS_DENIED);
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop}));
    EXPECT_EQ(appState.exitCode, ExitCannotRun);
    EXPECT_TRUE(TakeClose()) << "an unattended run ends with its test";
}

TEST_F(RunControl, StartThatTheWorkerCannotTakeLeavesTheWindowIdle) {
    standIn.answers = false;
    appState.exitAfterTest = true;
    OnCommandLineStart();
    ExpectRunning(false);
    EXPECT_TRUE(handOver.link.workerEnded);
    EXPECT_EQ(appState.exitCode, ExitCannotRun);
    EXPECT_TRUE(TakeClose());
}

}  // namespace

#include "ui/run_control_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/run_tables.h"
#include "core/suite_cells.h"
#include "resources/resource_ids.h"
#include "shared/wine_drive_links.h"
#include "state/app_state_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/hand_over_state_win.h"
#include "state/latency_hand_over_win.h"
#include "state/worker_progress.h"
#include "state/worker_handover_win.h"
#include "ui/drive_scan_window_win.h"
#include "ui/duration_text.h"
#include "ui/main_dialog_win.h"
#include "ui/settings_controls_win.h"
#include "ui/suite_control_win.h"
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
        appState.jsonPath[0] = L'\0';
        appState.comparePath[0] = L'\0';
        appState.suiteWarmupSeconds = 0;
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
        EXPECT_EQ(IsWindowEnabled(Control(IDC_DEPTH)) != FALSE, !running);
    }
    // Takes the results dialog's request a suite in the window posts when it ends; false
    // when none came. Taken, it is never shown: its box would wait for a click.
    bool TakeSuiteResults() {
        MSG message;
        while (PeekMessageW(&message, main_, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            if (LOWORD(message.wParam) == IDM_SUITE_RESULTS) return true;
        }
        return false;
    }
    // Takes the close an unattended run posts to its window; false when none came.
    bool TakeClose() {
        MSG message;
        return PeekMessageW(&message, main_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    // As the worker ends a slot: its latency stored first (`latency`, every request of the
    // test so far), then its sample, which the window takes as it would from its queue.
    void EndSlot(uint32_t requests, const LatencyHistogram& latency, bool warmup = false, uint32_t elapsedMs = 500) {
        HandOverLatency(latency);
        auto* sample = static_cast<RateSample*>(malloc(sizeof(RateSample)));
        ASSERT_NE(sample, nullptr);
        *sample = RateSample{requests * 4, 10, 0, 0, requests, elapsedMs, warmup};
        SendMessageW(main_, WM_RATE_SAMPLE, 0, reinterpret_cast<LPARAM>(sample));
    }
    std::wstring Figures() const { return Text(Control(IDC_FIGURES)); }

    HWND main_ = nullptr;
};

constexpr uint64_t Fast = 10000;    // 10 us
constexpr uint64_t Slow = 524288;   // 524 us, where its bucket begins
constexpr uint64_t Medium = 20000;  // 20 us

void Record(LatencyHistogram& histogram, uint64_t nanoseconds, int times) {
    for (int i = 0; i < times; ++i) RecordLatency(histogram, nanoseconds);
}

// After each slot the figures line shows the IOPS and latency of the last second, the
// newest two slots; the end of the test puts the test's own figures line there.
TEST_F(RunControl, EachSlotShowsTheLastSecondAndTheEndShowsTheTestsFigures) {
    auto worker = std::make_unique<LatencyHistogram>();
    ResetLatency(workerProgress.latency);
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(Figures(), L"") << "nothing before the first slot";

    Record(*worker, Fast, 100);
    EndSlot(100, *worker);
    EXPECT_EQ(Figures(), L"iops: 200 p50 10.0us p99 10.0us (last second)");
    Record(*worker, Slow, 50);
    EndSlot(50, *worker);
    EXPECT_EQ(Figures(), L"iops: 150 p50 10.0us p99 524us (last second)");
    // The first slot's fast requests have left the last second.
    Record(*worker, Slow, 10);
    EndSlot(10, *worker);
    EXPECT_EQ(Figures(), L"iops: 60 p50 524us p99 524us (last second)");
    EndSlot(0, *worker);
    EXPECT_EQ(Figures(), L"iops: 10 p50 524us p99 524us (last second)");
    EndSlot(0, *worker);
    EXPECT_EQ(Figures(), L"iops: 0 (last second)") << "a second in which nothing completed";

    // A latency the worker stored after a later slot is not this slot's: the line waits
    // for that slot's sample, which follows.
    Record(*worker, Fast, 5);
    EndSlot(0, *worker);
    EXPECT_EQ(Figures(), L"iops: 0 (last second)");
    EndSlot(5, *worker);
    // A max that came before the last second is known only to its bucket's end.
    EXPECT_EQ(Figures(), L"iops: 5 p50 10.0us p99 10.1us (last second)");

    PressStartStop();
    ExpectRunning(false);
    // 165 requests over 3.5 s; of every request, the 10 us ones are the median.
    EXPECT_EQ(Figures(), L"IOPS 47    延迟 p50 10.0us    p99 524us");
    ResetLatency(workerProgress.latency);
}

// A warm-up is said to run and counts nothing; the test's first slot after it starts the
// last second afresh, and the next test forgets the last one's slots.
TEST_F(RunControl, TheWarmupCountsNothingAndTheNextTestStartsAfresh) {
    auto worker = std::make_unique<LatencyHistogram>();
    ResetLatency(workerProgress.latency);
    appState.warmupSeconds = 1;
    PressStartStop();
    EXPECT_EQ(Figures(), L"warm-up: not counted");
    Record(*worker, Slow, 30);
    EndSlot(30, *worker, true);
    EXPECT_EQ(Figures(), L"warm-up: not counted");
    // The worker drops the warm-up's latency when it ends.
    ResetLatency(*worker);
    Record(*worker, Fast, 40);
    EndSlot(40, *worker);
    EXPECT_EQ(Figures(), L"iops: 80 p50 10.0us p99 10.0us (last second)");
    PressStartStop();
    EXPECT_EQ(Figures(), L"IOPS 80    延迟 p50 10.0us    p99 10.0us");

    appState.warmupSeconds = 0;
    PressStartStop();
    EXPECT_EQ(Figures(), L"") << "the last test's figures are gone";
    ResetLatency(*worker);
    Record(*worker, Medium, 3);
    EndSlot(3, *worker);
    EXPECT_EQ(Figures(), L"iops: 6 p50 20.0us p99 20.0us (last second)");
    PressStartStop();
    ResetLatency(workerProgress.latency);
}

// With IOPS chosen, the readouts show the newest slot's requests per second and those of
// the test's counted time, and the list keeps the choice.
TEST_F(RunControl, IopsUnitsShowRequestsPerSecondInTheReadouts) {
    auto worker = std::make_unique<LatencyHistogram>();
    HWND units = Control(IDC_UNITS);
    ASSERT_EQ(SendMessageW(units, CB_GETCOUNT, 0, 0), 5);
    SendMessageW(units, CB_SETCURSEL, 4, 0);
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(IDC_UNITS, CBN_SELCHANGE), reinterpret_cast<LPARAM>(units));
    EXPECT_TRUE(appState.unitIops);
    PressStartStop();
    Record(*worker, Fast, 300);
    EndSlot(300, *worker);
    Record(*worker, Fast, 100);
    EndSlot(100, *worker);
    UpdateWindow(main_);
    EXPECT_EQ(Text(Control(IDC_CURRENT_RATE)), L"200");
    EXPECT_EQ(Text(Control(IDC_AVERAGE_RATE)), L"400");
    PressStartStop();
    EXPECT_EQ(Text(Control(IDC_AVERAGE_RATE)), L"400") << "the test's own IOPS once it ended";

    SendMessageW(units, CB_SETCURSEL, 0, 0);
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(IDC_UNITS, CBN_SELCHANGE), reinterpret_cast<LPARAM>(units));
    EXPECT_FALSE(appState.unitIops);
    UpdateWindow(main_);
    EXPECT_EQ(Text(Control(IDC_AVERAGE_RATE)).back(), L'B') << "a rate again, with its unit";
    ResetLatency(workerProgress.latency);
}

TEST_F(RunControl, StartHandsTheSettingsOverAndStopPutsTheWindowBack) {
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start}));
    EXPECT_STREQ(appState.targetPath, L"\\\\.\\C:") << "the selected drive";

    PressStartStop();
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop}));
}

// The depth list feeds the depth a test runs at, as /q does.
TEST_F(RunControl, TheChosenDepthIsTheTestsDepth) {
    appState.depth = 1;
    SendMessageW(Control(IDC_DEPTH), CB_SETCURSEL, 3, 0);
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(appState.depth, 4u);
    PressStartStop();
    ExpectRunning(false);
    EXPECT_EQ(SendMessageW(Control(IDC_DEPTH), CB_GETCURSEL, 0, 0), 3) << "the list keeps the choice";
    appState.depth = 1;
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

// The read-only suite over C: needs no consent, and its cells are the read cells.
const std::vector<SuiteCell> readCells = StandardSuiteCells(true);

void ExpectCellSettings(const SuiteCell& cell) {
    EXPECT_EQ(modeChoices[appState.modeIndex].mode, cell.mode) << cell.name;
    EXPECT_EQ(appState.blockSize, cell.blockSize) << cell.name;
    EXPECT_EQ(appState.streamCount, cell.streams) << cell.name;
    EXPECT_EQ(appState.depth, cell.depth) << cell.name;
    EXPECT_EQ(appState.random, cell.random) << cell.name;
    EXPECT_EQ(appState.startPercent, 0u) << cell.name;
    EXPECT_EQ(appState.duration, 2000) << cell.name << ": the duration box's seconds per cell";
}

TEST_F(RunControl, SuiteHandsOverEachCellAfterTheOneBeforeFinishedThenGivesTheSettingsBack) {
    SetWindowTextW(Control(IDC_DURATION), L"0:02");
    SetDlgItemInt(main_, IDC_POSITION, 40, FALSE);
    const uint32_t depth = appState.depth;
    SelectSuiteMode(true);
    PressStartStop();
    ExpectRunning(true);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start}));
    EXPECT_TRUE(SuiteRunning());
    EXPECT_EQ(RunningSuiteCellName(), readCells[0].name);
    ExpectCellSettings(readCells[0]);

    std::vector<int32_t> expected{Start};
    for (size_t i = 1; i < readCells.size(); ++i) {
        OnTestFinished();
        expected.insert(expected.end(), {Stop, Start});
        EXPECT_EQ(standIn.commands, expected) << "cell " << i << " starts when the one before it finished";
        ExpectRunning(true);
        EXPECT_EQ(RunningSuiteCellName(), readCells[i].name);
        ExpectCellSettings(readCells[i]);
        EXPECT_FALSE(TakeSuiteResults());
    }
    OnTestFinished();
    expected.push_back(Stop);
    EXPECT_EQ(standIn.commands, expected) << "nothing after the last cell";
    ExpectRunning(false);
    EXPECT_FALSE(SuiteRunning());
    EXPECT_TRUE(TakeSuiteResults()) << "the window shows the results";
    ASSERT_TRUE(HasFinishedSuite());
    for (const SuiteCellResult& cell : FinishedSuite().cells) EXPECT_TRUE(cell.ran) << cell.cell.name;
    // The window's own settings are back for the next test.
    EXPECT_EQ(appState.depth, depth);
    EXPECT_EQ(appState.startPercent, 40u);
    EXPECT_EQ(appState.duration, 2000);
    EXPECT_FALSE(appState.random);
    EXPECT_EQ(appState.exitCode, 0);
}

TEST_F(RunControl, AStopEndsTheSuiteAndTheCellsAfterItDoNotRun) {
    SelectSuiteMode(true);
    PressStartStop();
    OnTestFinished();
    ASSERT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop, Start}));
    PressStartStop();
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop, Start, Stop})) << "no further cell";
    ExpectRunning(false);
    EXPECT_FALSE(SuiteRunning());
    EXPECT_TRUE(TakeSuiteResults());
    const SuiteReport& report = FinishedSuite();
    EXPECT_TRUE(report.cells[0].ran);
    EXPECT_FALSE(report.cells[0].stoppedByUser);
    EXPECT_TRUE(report.cells[1].stoppedByUser);
    EXPECT_FALSE(report.cells[2].ran);
    EXPECT_EQ(report.seconds, SuiteDefaultSeconds) << "an empty duration box";

    // A later Start runs the mode selected, a suite again from its first cell.
    PressStartStop();
    EXPECT_EQ(RunningSuiteCellName(), readCells[0].name);
    PressStartStop();
    EXPECT_TRUE(TakeSuiteResults());
}

TEST_F(RunControl, AnUnattendedSuiteWhoseTargetCannotBeOpenedEndsWithTheExitCodeOfWhatRan) {
    appState.exitAfterTest = true;
    SelectSuiteMode(true);
    OnCommandLineStart();
    ExpectRunning(true);
    OnTargetOpenFailed(ERROR_ACCESS_DENIED);
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands, (std::vector<int32_t>{Start, Stop})) << "the failure ends the suite";
    EXPECT_EQ(appState.exitCode, ExitCannotRun) << "no cell was measured";
    EXPECT_TRUE(TakeClose());
    EXPECT_FALSE(TakeSuiteResults()) << "an unattended run shows no dialog";

    appState.exitCode = 0;
    OnCommandLineStart();
    OnTestFinished();
    OnTargetOpenFailed(ERROR_ACCESS_DENIED);
    ExpectRunning(false);
    EXPECT_EQ(appState.exitCode, ExitTestHadErrors) << "a cell ran, a later one failed";
    EXPECT_TRUE(TakeClose());
}

TEST_F(RunControl, AnUnattendedSuiteThatRanEveryCellEndsCleanAndCloses) {
    appState.exitAfterTest = true;
    SelectSuiteMode(true);
    OnCommandLineStart();
    for (size_t i = 0; i < readCells.size(); ++i) {
        EXPECT_FALSE(TakeClose()) << "not before the last cell, " << i;
        OnTestFinished();
    }
    ExpectRunning(false);
    EXPECT_EQ(standIn.commands.size(), 2 * readCells.size());
    EXPECT_EQ(appState.exitCode, 0);
    EXPECT_TRUE(TakeClose());
}

TEST_F(RunControl, ASuiteThatWritesAsksWhatAWriteTestAsks) {
    // C: holds Windows: the write suite is refused there as a write test is, and nothing starts.
    appState.exitAfterTest = true;
    appState.noConfirm = true;
    SelectSuiteMode(false);
    OnCommandLineStart();
    ExpectRunning(false);
    EXPECT_TRUE(standIn.commands.empty());
    EXPECT_FALSE(SuiteRunning());
    EXPECT_EQ(appState.exitCode, ExitCannotRun);
    EXPECT_TRUE(TakeClose());
    appState.noConfirm = false;
}

}  // namespace

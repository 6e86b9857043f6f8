#include "ui/run_control_win.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/lane_buffers.h"
#include "core/rate_ring.h"
#include "core/run_figures.h"
#include "core/target_failure_text.h"
#include "core/utf8.h"
#include "engine/handle_report_win.h"
#include "engine/opened_target.h"
#include "engine/windows_disk_guard_win.h"
#include "log/log_lines.h"
#include "log/result_log_win.h"
#include "log/start_line_text.h"
#include "resources/resource_ids.h"
#include "log/check_verdict.h"
#include "ui/check_window_text.h"
#include "state/app_state_win.h"
#include "state/console_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/hand_over_state_win.h"
#include "state/streams_win.h"
#include "state/worker_handover_win.h"
#include "state/worker_progress.h"
#include "ui/confirm_dialog_win.h"
#include "ui/confirm_phrase.h"
#include "ui/duration_text.h"
#include "ui/figures_text.h"
#include "ui/live_figures_win.h"
#include "ui/rate_graph_win.h"
#include "ui/run_report_win.h"
#include "ui/settings_controls_win.h"
#include "ui/suite_control_win.h"
#include "ui/system_message_win.h"
#include "ui/write_questions.h"
#include "win32/format_wide_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr int DurationUnits = 32;
constexpr wchar_t LogFileName[] = L"\\Velmora Log.txt";

// What went wrong with the last test's JSON report; empty when it was written or none was asked for.
std::wstring jsonReportFailure;
// Where the running test's lines begin in the log: a test that never ran takes them back.
uint64_t testLogStart = 0;
// The last test's average rate as its stop line and an unattended run's console give it.
std::wstring testAverage;
// The first JSON report of a suite's cells that was not written; told when the suite ends.
std::wstring suiteJsonFailure;

HWND Control(int id) { return GetDlgItem(appState.mainWindow, id); }

// A seed nobody chose: another for every test, and shown where its results are.
uint64_t FreshSeed() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
           (GetTickCount64() << 20);
}

uint64_t TestIops() {
    uint64_t requests = 0;
    for (const uint32_t slot : appState.testSlotRequests) requests += slot;
    return IopsOverMilliseconds(requests, SlotsMilliseconds(appState.testSlotMilliseconds));
}

bool RunsCheck() { return modeChoices[appState.modeIndex].mode == Check; }

// A check has no warm-up, whatever the command line asked for the other tests.
uint32_t TestWarmupSeconds() { return RunsCheck() ? 0 : appState.warmupSeconds; }

// The user stopped the test before its warm-up was over: it measured nothing.
bool StoppedInWarmup() {
    return appState.testStoppedByUser && appState.testWarmupSlots != 0 && appState.testSlotKilobytes.empty();
}

std::u16string StoppedText() {
    if (StoppedInWarmup()) return StoppedInWarmupLine(appState.testWarmupMilliseconds);
    return StoppedByUserLine(SlotsMilliseconds(appState.testSlotMilliseconds));
}

uint64_t CheckSpanBytes() { return workerProgress.checkBytesTotal / 2; }

// A check's verdict and its rate across the target, as velmora-cli says them; nothing for
// the other tests, whose sweep the log's result lines already tell.
std::vector<std::u16string> CheckVerdictAndRateLines() {
    if (!RunsCheck()) return {};
    std::vector<std::u16string> lines = CheckVerdictLines(workerProgress.readBack, CheckSpanBytes(), workerProgress.checkEndedByProbe);
    const std::u16string rate = RateVerdictLine(workerProgress.sweep);
    if (!rate.empty()) lines.push_back(rate);
    return lines;
}

// The figures line: a check's verdict and rate, the other tests' requests and latency.
std::u16string FiguresText() {
    if (RunsCheck()) {
        return CheckFiguresText(workerProgress.readBack, CheckSpanBytes(), workerProgress.checkEndedByProbe, workerProgress.sweep);
    }
    return WindowFiguresText(TestIops(), SummariseLatency(workerProgress.latency));
}

std::wstring ConsoleLine(std::u16string line) {
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
    return std::wstring(AsWide(line.c_str()));
}

// Adds the test's report to the /json file; what went wrong, or nothing.
std::wstring WriteJsonReport() {
    if (appState.jsonPath[0] == L'\0') return std::wstring();
    const uint32_t error = AppendRunReport(appState.jsonPath, RunJson(WindowRunReport()));
    if (error == 0) return std::wstring();
    return L"The JSON report \"" + std::wstring(appState.jsonPath) + L"\" was not written: " +
           std::wstring(AsWide(SystemMessageText(error).c_str()));
}
bool Checked(int id) { return IsDlgButtonChecked(appState.mainWindow, id) == BST_CHECKED; }

// The log lies beside the program file unless the command line named one.
void DefaultLogPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    path[MAX_PATH - 1] = L'\0';
    wchar_t* lastSeparator = wcsrchr(path, L'\\');
    if (lastSeparator) {
        *lastSeparator = L'\0';
    } else {
        path[0] = L'\0';
    }
    FormatWide(resultLog.path, sizeof resultLog.path / sizeof resultLog.path[0], L"%s%s", path, LogFileName);
}

void SetUpLog() {
    if (Checked(IDC_LOG_RESULTS)) {
        if (resultLog.path[0] == L'\0') DefaultLogPath();
        // An unattended run ends a while after its test; the window keeps a held log's
        // text for as long as logging stays on.
        OpenResultLog(resultLog.path, appState.exitAfterTest ? LogGiveUpMs : LogKeepWhileHeld);
    } else {
        CloseResultLog();  // writes what is pending, then logging is off
    }
}

void ReadTarget() {
    appState.targetPath[0] = L'\0';
    HWND drives = Control(IDC_DRIVE_LIST);
    const LRESULT item = SendMessageW(drives, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return;
    const LRESULT index = SendMessageW(drives, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    if (index < 0 || static_cast<size_t>(index) >= driveList.size()) return;
    // Whole: a path cut short would name another file.
    CopyBounded(appState.targetPath, AsPortable(driveList[static_cast<size_t>(index)].path));
}

void ReadBlockSize() {
    const LRESULT row = SendMessageW(appState.blockSizeCombo, CB_GETCURSEL, 0, 0);
    // A list left without a selection (a /b size it does not offer) means Auto.
    appState.blockSizeIndex = row == CB_ERR ? 0 : static_cast<int32_t>(row);
    const LRESULT bytes = SendMessageW(appState.blockSizeCombo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0);
    appState.blockSize = row == CB_ERR || bytes == CB_ERR ? 0 : static_cast<uint32_t>(bytes);
}

void ReadSettings() {
    SetUpLog();
    ReadTarget();
    BOOL ok = FALSE;
    const UINT percent = GetDlgItemInt(appState.mainWindow, IDC_POSITION, &ok, FALSE);
    appState.startPercent = ok ? (percent > MaxStartPercent ? MaxStartPercent : percent) : 0;
    ReadBlockSize();
    appState.writeZeros = Checked(IDC_WRITE_ZEROS);
    SetDlgItemInt(appState.mainWindow, IDC_POSITION, appState.startPercent, FALSE);
    graphHistory.testSampleCount = 0;  // the readouts start over, the graph keeps its samples
    InvalidateRect(appState.mainWindow, nullptr, FALSE);
    appState.burst = Checked(IDC_BURST);
    appState.random = Checked(IDC_RANDOM) && !appState.burst;
    if (appState.random && !appState.seedFixed) appState.seed = FreshSeed();
    appState.modeIndex = SelectedModeRow();
    appState.depth = SelectedDepth();

    wchar_t duration[DurationUnits] = {};
    TextGetWindowText(Control(IDC_DURATION), duration, DurationUnits);
    appState.duration = DurationFromText(AsPortable(duration));
    appState.remainingMs = appState.duration;
    ShowDuration(appState.duration);
}

enum class WriteStart : uint8_t { Agreed, Refused, OnWindowsDisk, Unanswered };

// A write test: the Windows disk is refused, the user is warned, and a device needs the
// typed phrase, as far as the start's origin leaves them to ask. The target is judged by
// what its name leads to when opened, not by how the name reads. An unattended run shows
// no box: the caller says on its console why nothing started.
WriteStart AgreeToWriteTest(StartOrigin origin) {
    appState.agreedTarget = JudgeTargetByOpening(appState.targetPath);
    const JudgedTarget& target = appState.agreedTarget;
    const WriteQuestions questions =
        QuestionsForWriteTest(origin, appState.noConfirm, appState.exitAfterTest, target.path.isDevice);
    if (WindowsDiskGuardRefuses(target)) {
        if (!appState.exitAfterTest) {
            MessageBoxW(appState.mainWindow, L"无法在包含Windows的驱动器上进行测试", L"错误", MB_ICONWARNING);
        }
        return WriteStart::OnWindowsDisk;
    }
    if (questions.unanswered) return WriteStart::Unanswered;
    if (questions.warn) {
        const std::u16string warning = WarningMessage(AsPortable(appState.targetPath), target.path.isDevice);
        if (MessageBoxW(appState.mainWindow, AsWide(warning.c_str()), L"警告", MB_ICONWARNING | MB_YESNO) != IDYES) {
            return WriteStart::Refused;
        }
    }
    if (questions.askPhrase && !ConfirmDestroyingData(appState.mainWindow, appState.targetPath)) {
        return WriteStart::Refused;
    }
    return WriteStart::Agreed;
}

void KillTestTimers() { KillTimer(appState.mainWindow, TimerCountdown); }

// An unattended run's last words go to the console, and its exit code tells the caller.
void EndUnattendedRun(const std::vector<std::wstring>& lines, int exitCode) {
    UpdateWindow(appState.mainWindow);
    for (const std::wstring& line : lines) PrintConsoleLine(line.c_str());
    if (exitCode != ExitTestClean) appState.exitCode = exitCode;
    PostMessageW(appState.mainWindow, WM_CLOSE, 0, 0);
}

void ReportFailure(const std::wstring& text) {
    if (appState.exitAfterTest) {
        EndUnattendedRun({L"error: " + text}, ExitCannotRun);
    } else {
        MessageBoxW(appState.mainWindow, text.c_str(), L"Velmora", MB_ICONERROR);
    }
}


// The unattended run's console lines once its test and its log are done with: the
// average as scripts read it, then the test's other figures, what went wrong, and the
// exit code that says so.
void FinishUnattendedSuite();

void FinishUnattendedRun() {
    if (HasFinishedSuite()) {
        FinishUnattendedSuite();
        return;
    }
    std::vector<std::wstring> lines{L"average: " + testAverage};
    int exitCode = ExitTestClean;
    if (workerProgress.errorCount != 0) {
        lines.push_back(L"errors: " + std::to_wstring(workerProgress.errorCount));
        exitCode = ExitTestHadErrors;
    }
    if (appState.testStoppedByUser) lines.push_back(AsWide(StoppedText().c_str()));
    lines.push_back(std::wstring(AsWide(FiguresLine(TestIops(), SummariseLatency(workerProgress.latency)).c_str())));
    for (const std::u16string& line : CheckVerdictAndRateLines()) lines.push_back(ConsoleLine(line));
    if (RunsCheck() && BadBytes(workerProgress.readBack) != 0) exitCode = ExitTestHadErrors;
    if (appState.random) lines.push_back(L"seed: " + std::to_wstring(appState.seed));
    if (resultLog.flush.failureUntold) {
        lines.push_back(L"error: " + LogFailureText());
        MarkLogLossTold(resultLog.flush);
        exitCode = ExitTestHadErrors;
    }
    if (!jsonReportFailure.empty()) {
        lines.push_back(L"error: " + jsonReportFailure);
        exitCode = ExitTestHadErrors;
    }
    EndUnattendedRun(lines, exitCode);
}

// The unattended suite's console: the table, then what went wrong with the log or the
// JSON file; its exit code is the suite's, or 3 when they lost text.
void FinishUnattendedSuite() {
    std::vector<std::wstring> lines;
    for (const std::u16string& line : SuiteTableLines(FinishedSuite(), FinishedSuiteEarlier())) {
        lines.push_back(ConsoleLine(line));
    }
    int exitCode = SuiteExitCode(FinishedSuite());
    ForgetFinishedSuite();
    if (resultLog.flush.failureUntold) {
        lines.push_back(L"error: " + LogFailureText());
        MarkLogLossTold(resultLog.flush);
        if (exitCode == ExitTestClean) exitCode = ExitTestHadErrors;
    }
    if (!suiteJsonFailure.empty()) {
        lines.push_back(L"error: " + suiteJsonFailure);
        if (exitCode == ExitTestClean) exitCode = ExitTestHadErrors;
    }
    EndUnattendedRun(lines, exitCode);
}

// The suite is over: its table goes to the log and its summary to the /json file; an
// unattended run prints them, the window shows its results dialog. `failure` is why its
// last cell failed, said first.
void FinishSuite(const std::wstring& failure) {
    const std::vector<std::u16string> table = SuiteTableLines(FinishedSuite(), FinishedSuiteEarlier());
    for (const std::u16string& line : table) LogPrint(L"%s\r\n", AsWide(line.c_str()));
    const bool logKept = resultLog.path[0] != L'\0' && LogFlush(false) == FlushOutcome::Kept;
    if (logKept) SetTimer(appState.mainWindow, TimerLogRetry, LogRetryMs, nullptr);
    if (appState.jsonPath[0] != L'\0' && suiteJsonFailure.empty()) {
        const uint32_t error = AppendRunReport(appState.jsonPath, SuiteSummaryJson(FinishedSuite()));
        if (error != 0) {
            suiteJsonFailure = L"The JSON report \"" + std::wstring(appState.jsonPath) + L"\" was not written: " +
                               std::wstring(AsWide(SystemMessageText(error).c_str()));
        }
    }
    if (appState.exitAfterTest) {
        if (!failure.empty()) PrintConsoleLine((L"error: " + failure).c_str());
        // An unattended run whose log is still held ends when the retries are done.
        if (!logKept) FinishUnattendedSuite();
        return;
    }
    if (!failure.empty()) MessageBoxW(appState.mainWindow, failure.c_str(), L"Velmora", MB_ICONERROR);
    TellLogFailure();
    if (!suiteJsonFailure.empty()) {
        MessageBoxW(appState.mainWindow, suiteJsonFailure.c_str(), L"Velmora", MB_ICONWARNING);
    }
    // Shown once the stop has been handled, from the window's own messages.
    PostMessageW(appState.mainWindow, WM_COMMAND, IDM_SUITE_RESULTS, 0);
}

// A cell of the suite has ended, its lines and report written: the next cell starts, or
// the suite ends. A stop or a failure ends it.
void EndSuiteCellRun(const std::wstring& failure) {
    if (suiteJsonFailure.empty()) suiteJsonFailure = jsonReportFailure;
    jsonReportFailure.clear();
    const CellEnd end = !failure.empty()             ? CellEnd::Failed
                        : appState.testStoppedByUser ? CellEnd::StoppedByUser
                                                     : CellEnd::Finished;
    if (EndCellOfSuite(end, WindowRunReport())) {
        StartTest();
        // A cell that could not start has said why; the suite goes no further.
        if (handOver.testRunning != 1) AbandonSuite();
        return;
    }
    FinishSuite(failure);
}

// Ends a running test; `failure`, when not empty, is reported instead of the average.
// `byUser`: the user's Stop (or closing the window), not the end of the test's time.
void StopRunningTest(const std::wstring& failure, bool byUser) {
    if (handOver.testRunning != 1) return;
    SendWorkerCommand(Stop);  // a worker that is gone has nothing more to send

    // Every sample and size change of the test was posted before the acknowledgement;
    // they are handled, and logged, before the stop line.
    appState.stopDraining = true;
    MSG message;
    while (PeekMessageW(&message, appState.mainWindow, WM_RATE_SAMPLE, WM_BLOCK_SIZE_CHANGED, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    appState.stopDraining = false;
    // A timed test that ended by itself as Stop was sent has nothing more to end, and was
    // not cut short by the user.
    const bool finished = PeekMessageW(&message, appState.mainWindow, WM_TEST_FINISHED, WM_TEST_FINISHED, PM_REMOVE);
    appState.testStoppedByUser = byUser && !finished;
    // The readouts follow every sample of the test, also when no paint comes (a minimised
    // window is not painted). The stop line and the console line carry the test's average
    // rate, also when the readouts show IOPS.
    const uint64_t averageRate = NewestSamplesMean(graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex,
                                                   graphHistory.testSampleCount, AverageRateSamples);
    ShowAverageReadout(averageRate);
    testAverage = ReadoutRateText(averageRate);
    const wchar_t* average = testAverage.c_str();
    TextSendMessage(Control(IDC_FIGURES), WM_SETTEXT, AsWide(FiguresText().c_str()));
    UpdateWindow(appState.mainWindow);
    wchar_t stamp[LogTimestampUnits] = {};
    FormatTimestamp(stamp);
    if (failure.empty()) {
        for (const std::u16string& line : CheckVerdictAndRateLines()) LogPrint(u"%s", AsWide(line.c_str()));
        // Its average of 0 is no rate of the drive: the line before it says why.
        if (StoppedInWarmup()) LogPrint(L"%s\r\n", AsWide(StoppedText().c_str()));
        LogPrint(LogStopLineFormat, stamp, static_cast<int32_t>(workerProgress.errorCount), average);
    } else if (!TakeBackLog(testLogStart)) {
        // A test that never ran leaves nothing, unless its start line has left already:
        // then its stop line says that it failed.
        LogPrint(LogFailedStopLineFormat, stamp, LogFailedErrorCount(workerProgress.errorCount), average, failure.c_str());
    }
    // A log that another program holds is tried again by a timer, never waited for here.
    const bool logKept = resultLog.path[0] != L'\0' && LogFlush(false) == FlushOutcome::Kept;
    if (logKept) SetTimer(appState.mainWindow, TimerLogRetry, LogRetryMs, nullptr);
    // A test that never ran has no report.
    jsonReportFailure = failure.empty() ? WriteJsonReport() : std::wstring();

    SetDlgItemInt(appState.mainWindow, IDC_POSITION, appState.startPercent, FALSE);
    ShowDuration(appState.duration);
    SendMessageW(appState.blockSizeCombo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(appState.blockSizeIndex), 0);
    SendMessageW(appState.blockSizeCombo, WM_SETREDRAW, TRUE, 0);
    UpdateStartStopCaption();
    KillTestTimers();
    EnableSettings(true);

    if (SuiteRunning()) {
        EndSuiteCellRun(failure);
        return;
    }
    if (!failure.empty()) {
        ReportFailure(failure);
        TellLogFailure();
    } else if (appState.exitAfterTest) {
        // An unattended run whose log is still held ends when the retries are done.
        if (!logKept) FinishUnattendedRun();
    } else {
        TellLogFailure();
        if (!jsonReportFailure.empty()) {
            MessageBoxW(appState.mainWindow, jsonReportFailure.c_str(), L"Velmora", MB_ICONWARNING);
            jsonReportFailure.clear();
        }
    }
}

}  // namespace

void ShowDuration(int32_t milliseconds) {
    TextSendMessage(Control(IDC_DURATION), WM_SETTEXT, AsWide(CountdownText(milliseconds).c_str()));
}

namespace {

// The suite's first cell starts as a test; what keeps it from starting is said as a test's
// failure is.
void StartSuite(bool readOnly) {
    const std::wstring refusal = BeginSuite(readOnly);
    if (!refusal.empty()) {
        ReportFailure(refusal);
        return;
    }
    suiteJsonFailure.clear();
    StartTest();
    if (handOver.testRunning != 1) AbandonSuite();
}

void StartFrom(StartOrigin origin) {
    // Every setting is taken before any check, so a refused start keeps them.
    ReadSettings();
    // The suite's cells bring their own streams, depth and block size.
    const SuiteChoice suiteChoice = SelectedSuite();
    const std::u16string tooLarge =
        suiteChoice != SuiteChoice::None
            ? std::u16string()
            : Utf16FromUtf8(LaneBuffersRefusal(appState.streamCount, appState.depth, appState.blockSize));
    if (!tooLarge.empty()) {
        ReportFailure(AsWide(tooLarge.c_str()));
        return;
    }
    // A suite that writes asks exactly what a write test asks, once for all its cells.
    const bool writes = suiteChoice == SuiteChoice::None ? WritesTarget(modeChoices[appState.modeIndex].mode)
                                                         : suiteChoice == SuiteChoice::Writes;
    if (writes) {
        switch (AgreeToWriteTest(origin)) {
            case WriteStart::Agreed: break;
            // Only a box refuses, and an unattended run shows none.
            case WriteStart::Refused: return;
            case WriteStart::Unanswered:
                ReportFailure(AsWide((suiteChoice == SuiteChoice::None ? UnansweredWriteTestText
                                                                       : UnansweredSuiteText)(AsPortable(appState.targetPath))
                                         .c_str()));
                return;
            case WriteStart::OnWindowsDisk:
                if (appState.exitAfterTest) {
                    ReportFailure(L"The write test was refused: its target lies on the disk that holds Windows; "
                                  L"nothing was written.");
                }
                return;
        }
    }
    if (suiteChoice != SuiteChoice::None) {
        StartSuite(suiteChoice == SuiteChoice::ReadOnly);
        return;
    }
    StartTest();
}

}  // namespace

void OnStartStop() {
    if (handOver.testRunning == 1) {
        StopTest();
        return;
    }
    StartFrom(StartOrigin::Window);
}

void OnCommandLineStart() {
    if (handOver.testRunning == 1) return;
    StartFrom(StartOrigin::CommandLine);
}

void StartTest() {
    if (handOver.testRunning != 0) return;
    // The worker is idle: the write buffers can follow the write zeros box now. A read
    // test never touches them, so it leaves them as they are.
    // The lanes follow the depth and block size first: new buffers hold zeros.
    if (!PrepareLanes()) {
        ReportFailure(L"There is not enough memory for the test's buffers; choose fewer streams, a lower queue "
                      L"depth or a smaller block size.");
        return;
    }
    const bool writes = WritesTarget(modeChoices[appState.modeIndex].mode);
    if (writes && appState.writeZeros != appState.writeBuffersHoldZeros) FillWriteBuffers(appState.writeZeros);
    EnableSettings(false);
    appState.testSlotKilobytes.clear();
    appState.testSlotRequests.clear();
    appState.testSlotMilliseconds.clear();
    appState.testBlockSizes.clear();
    appState.testStoppedByUser = false;
    appState.testWarmupSlots = 0;
    appState.testWarmupMilliseconds = 0;
    appState.warmupLeftMs = static_cast<int32_t>(TestWarmupSeconds() * 1000);
    StartLiveFigures(TestWarmupSeconds() != 0);

    wchar_t stamp[LogTimestampUnits] = {};
    FormatTimestamp(stamp);
    const std::u16string blockSize = BlockSizeLogText(appState.blockSize);
    testLogStart = LogPosition();
    // The depth, the warm-up and a mix add their fields only when a test has them: a test
    // with none keeps the start line it always had. Only a write test runs a mix.
    const int32_t depth = static_cast<int32_t>(RunDepth(appState.depth));
    const int32_t warmup = static_cast<int32_t>(TestWarmupSeconds());
    const int32_t mix = modeChoices[appState.modeIndex].mode == Write ? static_cast<int32_t>(appState.mixReadPercent) : 0;
    const wchar_t* mode = AsWide(modeChoices[appState.modeIndex].label);
    const wchar_t* type = AsWide(TestTypeLogText(appState.burst, appState.random));
    const int32_t streams = static_cast<int32_t>(appState.streamCount);
    std::u16string startFormat = depth > 1 ? (warmup != 0 ? LogStartLineWithDepthAndWarmupFormat : LogStartLineWithDepthFormat)
                                           : (warmup != 0 ? LogStartLineWithWarmupFormat : LogStartLineFormat);
    if (mix != 0) startFormat.insert(startFormat.size() - 2, LogStartLineMixField);
    // The fields after the streams, in the order the format takes them; the rest unused.
    int32_t trailing[3] = {};
    int count = 0;
    if (depth > 1) trailing[count++] = depth;
    if (warmup != 0) trailing[count++] = warmup;
    if (mix != 0) trailing[count++] = mix;
    LogPrint(AsWide(startFormat.c_str()), stamp, appState.targetPath, static_cast<int32_t>(appState.startPercent), mode,
             AsWide(blockSize.c_str()), type, streams, trailing[0], trailing[1], trailing[2]);

    // A timed test is ended by the worker after its last slot (WM_TEST_FINISHED).
    // A check ends when its read-back is through: its duration is ignored.
    workerProgress.checkPhase = CheckPhase::None;
    appState.checkSweepSlots = 0;
    if (appState.duration != 0 && !RunsCheck()) SetTimer(appState.mainWindow, TimerCountdown, 1000, nullptr);
    if (SendWorkerCommand(Start) != HandOverResult::Taken) {
        // No test ran: its start line goes, or, if it has left already, a stop line says why.
        const wchar_t engineGone[] = L"The test engine has stopped; no test can run. Restart Velmora.";
        if (!TakeBackLog(testLogStart)) {
            LogPrint(LogFailedStopLineFormat, stamp, LogFailedErrorCount(0), L"", engineGone);
        }
        KillTestTimers();
        EnableSettings(true);
        ReportFailure(engineGone);
        return;
    }
    UpdateStartStopCaption();
}

void StopTest() { StopRunningTest(std::wstring(), true); }

void OnTestFinished() {
    // One from a test already stopped was taken out of the queue when it stopped.
    if (handOver.testRunning == 1) StopRunningTest(std::wstring(), false);
}

void OnTimer(UINT_PTR id) {
    if (id == TimerCountdown) {
        // The duration counts from the end of the warm-up, as the worker counts it.
        if (appState.warmupLeftMs > 0) {
            appState.warmupLeftMs -= 1000;
            return;
        }
        appState.remainingMs -= 1000;
        ShowDuration(appState.remainingMs);
    } else if (id == TimerLogRetry) {
        if (resultLog.path[0] != L'\0' && LogFlush(false) == FlushOutcome::Kept) return;
        KillTimer(appState.mainWindow, TimerLogRetry);
        if (appState.exitAfterTest && handOver.testRunning == 0) {
            FinishUnattendedRun();
        } else {
            TellLogFailure();
        }
    }
}

std::wstring LogFailureText() {
    const uint32_t code = resultLog.flush.failure;
    std::wstring reason = code == LogLineDropped
                              ? std::wstring(L"another program held it while more text waited than memory keeps.")
                              : std::wstring(AsWide(SystemMessageText(code).c_str()));
    const std::u16string loss = Utf16FromUtf8(LogLossText(resultLog.flush.lost));
    if (!loss.empty()) reason += L" " + std::wstring(AsWide(loss.c_str()));
    const wchar_t* path = resultLog.path[0] != L'\0' ? resultLog.path : resultLog.lastPath;
    return L"The result log \"" + std::wstring(path) + L"\" was not written completely: " + reason;
}

void TellLogFailure() {
    if (!resultLog.flush.failureUntold || appState.exitAfterTest) return;
    const std::wstring text = LogFailureText();
    // Told once: a retry that gives up more while the box is open starts a new account.
    MarkLogLossTold(resultLog.flush);
    const HWND owner = IsWindow(appState.mainWindow) ? appState.mainWindow : nullptr;
    MessageBoxW(owner, text.c_str(), L"Velmora", MB_ICONWARNING);
}

void OnBlockSizeChanged(uint32_t blockSize) {
    // A change posted before Stop was taken still belongs in the log, before the stop line.
    if (handOver.testRunning != 1 && !appState.stopDraining) return;
    LogPrint(LogBlockSizeLineFormat, LogBlockSizeKilobytes(blockSize));
    appState.testBlockSizes.push_back(blockSize);
    const int32_t row = FindBlockSizeRow(blockSize);
    if (row >= 0 && handOver.testRunning == 1) {
        SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    }
}

void OnRateSample(RateSample* sample) {
    // The graph and the readouts show the rate: a slot cut short by a stop at its rate
    // over the time it ran, the record what it moved.
    AddRateSample(graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex, graphHistory.sampleCount,
                  graphHistory.testSampleCount, WholeSlotKilobytes(sample->kilobytes, sample->elapsedMs));
    FlagNewestSample(graphHistory.warmup, graphHistory.capacity, graphHistory.writeIndex, sample->warmup);
    LogPrint(sample->warmup ? LogWarmupResultLineFormat : LogResultLineFormat,
             LogRateKilobytesPerSecond(sample->kilobytes, sample->elapsedMs), sample->positionPercent,
             LogOffsetKilobytes(sample->offset));
    if (sample->warmup) {
        // The graph shows the warm-up; the readouts and the test's figures start after it.
        graphHistory.testSampleCount = 0;
        if (handOver.testRunning == 1 || appState.stopDraining) {
            ++appState.testWarmupSlots;
            appState.testWarmupMilliseconds += sample->elapsedMs;
        }
    } else if (handOver.testRunning == 1 || appState.stopDraining) {
        appState.testSlotKilobytes.push_back(sample->kilobytes);
        appState.testSlotRequests.push_back(sample->requests);
        appState.testSlotMilliseconds.push_back(sample->elapsedMs);
    }
    if (handOver.testRunning == 1) ShowLiveFigures(sample->warmup);
    if (handOver.testRunning == 1 && RunsCheck()) {
        const CheckPhase phase = workerProgress.checkPhase;
        if (phase == CheckPhase::Fill || phase == CheckPhase::ReadBack) ++appState.checkSweepSlots;
        TextSendMessage(Control(IDC_POSITION), WM_SETTEXT,
                        AsWide(CheckPositionText(phase, workerProgress.checkBytesDone, workerProgress.checkBytesTotal,
                                                 appState.checkSweepSlots).c_str()));
    } else if (handOver.testRunning == 1) {
        SetDlgItemInt(appState.mainWindow, IDC_POSITION, static_cast<UINT>(sample->positionPercent), FALSE);
    }
    SetDlgItemInt(appState.mainWindow, IDC_ERRORS, sample->errors, FALSE);
    free(sample);
    InvalidateRect(appState.mainWindow, nullptr, FALSE);
}

void OnTargetOpenFailed(uint32_t reason) {
    // Posted right after the worker took Start; a test stopped since needs nothing more.
    if (handOver.testRunning != 1) return;
    const std::u16string text = TargetFailureText(AsPortable(appState.targetPath), reason,
                                                  SystemMessageText(reason).c_str());
    StopRunningTest(AsWide(text.c_str()), false);
}

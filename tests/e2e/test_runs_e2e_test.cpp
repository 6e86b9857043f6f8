// Tests run by the real program: from its command line and from its window, on plain
// files and on a device, with the result log and the console line they leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "e2e/test_run_support_win.h"
#include "resources/resource_ids.h"

namespace {

// Unscoped and based on int, so the names convert by themselves where GetDlgItem and the helpers
// take a control id.
enum ControlId : int {
    StartStopButton = IDC_START_STOP,
    AverageReadout = IDC_AVERAGE_RATE,
    DriveList = IDC_DRIVE_LIST,
    PositionField = IDC_POSITION,
    ConfirmPhraseEdit = IDC_CONFIRM_PHRASE,
    ConfirmMessageText = IDC_CONFIRM_MESSAGE,
    DurationField = IDC_DURATION,
    UnitsList = IDC_UNITS,
    ModeList = IDC_MODE,
    LogBox = IDC_LOG_RESULTS,
    WriteZerosBox = IDC_WRITE_ZEROS,
    BurstBox = IDC_BURST,
    RandomBox = IDC_RANDOM,
    FiguresText = IDC_FIGURES,
    CurrentReadout = IDC_CURRENT_RATE,
    DepthList = IDC_DEPTH,
};

// Rows count from zero and depend on the order in which the program fills its mode and units
// lists. Inserting an entry before one of these rows makes the tests choose a different setting.
constexpr int WriteRow = 1;
constexpr int KbitsRow = 3;
constexpr int IopsRow = 4;
// 4,194,304 bytes, or 64 blocks of 64 KB. The program shows this size as 4.0 MB with binary units
// and as 4.2 mB with decimal ones, which the units test relies on.
constexpr size_t TargetSize = 4 << 20;
// Fills the targets before a run. Counting this byte afterwards tells an untouched target, where
// the count equals the size, from one that was overwritten. It must differ from zero, because
// writing zeros is a case of its own.
constexpr uint8_t OldByte = 0xA5;
// The button's caption is how the tests tell the program's state: 开始 (start) while idle and 停止
// (stop) while a test runs.
constexpr wchar_t IdleCaption[] = L"开始";
constexpr wchar_t RunningCaption[] = L"停止";

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Looks every 50 ms for up to GuardMs. A running phase shorter than one interval could be missed,
// so window tests last at least a second. Waiting for the idle caption after a 30-second test
// needs a click on Stop first, as the limit is 30 seconds too.
bool WaitForStartStopCaption(HWND window, const wchar_t* caption) {
    return PollUntil([&] { return WindowText(GetDlgItem(window, StartStopButton)) == caption; });
}

// Returns once the window has handled everything sent before: a start refused by a box
// has then run to its end.
void WaitUntilHandled(HWND window) { SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, GuardMs, nullptr); }

// The path must be given as the program shows it in the warning: the full path for a file, but
// "D:" for a device, whose full path appears only in the confirmation that follows.
std::wstring WarningText(const std::wstring& shownPath) {
    return L"这将破坏“" + shownPath + L"”的内容。您确定要继续吗？";
}

size_t CountOf(const std::string& bytes, uint8_t value) {
    // The cast matters where char is signed: 0xA5 is then stored as -91, and comparing it with the
    // uint8_t value 165 would never match.
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), static_cast<char>(value)));
}

// Neither the old contents nor zeros: the program's pseudo-random write pattern.
void ExpectWritePattern(const std::string& bytes, size_t expectedSize) {
    // A fatal failure here leaves this helper, not the test that called it. It also keeps the
    // block below from reading past the end of a target that is shorter than expected, provided
    // expectedSize is at least 65536.
    ASSERT_EQ(bytes.size(), expectedSize);
    // Evenly spread random bytes hit a given value once in 256, about 16,384 times in 4 MB. The
    // limit of one in a hundred, 41,943, leaves room for that but fails when more than a small
    // part of the old contents is left.
    EXPECT_LT(CountOf(bytes, OldByte), bytes.size() / 100);
    EXPECT_LT(CountOf(bytes, 0), bytes.size() / 100);
    // In 65,536 random bytes each value is expected about 256 times, so all 256 turn up. A
    // constant fill or a short repeated text would give fewer.
    const std::set<char> firstBlockValues(bytes.begin(), bytes.begin() + 65536);
    EXPECT_EQ(firstBlockValues.size(), 256u);
}

size_t CountLinesStartingWith(const std::vector<std::wstring>& lines, const std::wstring& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::wstring& line) { return StartsWith(line, prefix); }));
}

// What differs between the start lines the tests expect. The start position comes last and
// defaults to 0, so most tests list three values and the one that starts halfway adds 50.
struct StartLine {
    std::wstring drive;
    std::wstring mode;
    std::wstring blockSize;
    int startPercent = 0;
};

void ExpectStartLine(const std::wstring& line, const StartLine& expected) {
    const std::vector<std::wstring> fields = SplitAtTabs(line);
    // Exactly seven fields, sequential and with one stream. Runs with a queue depth, a warm-up or
    // random access have other or additional fields, so their tests check the start line
    // themselves instead of coming through here.
    ASSERT_EQ(fields.size(), 7u) << line;
    // The prefix is checked first because back() must not be called on an empty string; the &&
    // skips it when the field does not match.
    EXPECT_TRUE(StartsWith(fields[0], L"[Test Start ") && fields[0].back() == L']') << line;
    EXPECT_EQ(fields[1], L"drive: " + expected.drive);
    EXPECT_EQ(fields[2], L"start_offset: " + std::to_wstring(expected.startPercent));
    EXPECT_EQ(fields[3], L"mode: " + expected.mode);
    EXPECT_EQ(fields[4], L"blocksize: " + expected.blockSize);
    EXPECT_EQ(fields[5], L"type: sequential");
    EXPECT_EQ(fields[6], L"parallel: 1");
}

// One test's lines: its start line, result lines (and block-size lines of an Auto test),
// its stop line last. Returns the stop line's fields.
std::vector<std::wstring> ExpectOneCompleteTest(const std::vector<std::wstring>& lines, const StartLine& start,
                                                size_t minimumResults) {
    if (lines.size() < 2) {
        // ASSERT macros need a function that returns void. This one returns the stop fields, so it
        // records the failure and hands back an empty list, which callers that go on to use the
        // fields must check for.
        ADD_FAILURE() << "the log holds " << lines.size() << " lines";
        return {};
    }
    ExpectStartLine(lines.front(), start);
    size_t results = 0;
    // Skips the first and last lines, which are checked as start and stop. With exactly two lines
    // the loop does not run, and the test counts as complete but without results.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        if (StartsWith(line, L"result: ")) {
            ++results;
            EXPECT_NE(line.find(L"KB/s\toffset: "), std::wstring::npos) << "line " << i;
        } else {
            // "blocksize: " has 11 characters and "KB" has 2, so a size above 13 means that at
            // least one character stands between them, as in "blocksize: 64KB" with 15.
            EXPECT_TRUE(StartsWith(line, L"blocksize: ") && line.size() > 13 && line.substr(line.size() - 2) == L"KB")
                << "line " << i << " is neither a result nor a block size";
        }
    }
    // Callers that stop a test early pass 0, since a test may end before its first result line is
    // due. Timed runs pass a number that their duration must reach.
    EXPECT_GE(results, minimumResults);
    const std::vector<std::wstring> stop = SplitAtTabs(lines.back());
    EXPECT_EQ(stop.size(), 3u);
    EXPECT_TRUE(StartsWith(stop[0], L"[Test Stop ")) << "last line";
    if (stop.size() == 3) {
        EXPECT_EQ(stop[1], L"errors: 0");
        EXPECT_TRUE(StartsWith(stop[2], L"average: "));
    }
    return stop;
}

// An unattended run's console: the stop line's average as scripts read it, first, then
// the test's requests per second and latency.
void ExpectAverageThenFigures(const std::vector<std::wstring>& printed, const std::wstring& average) {
    // The size is asserted because the lines below index both entries. The average is compared as
    // a whole string with the third field of the stop line, so the console and the log must agree
    // to the last character.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], average);
    EXPECT_TRUE(StartsWith(printed[1], L"iops: ")) << std::string(printed[1].begin(), printed[1].end());
    EXPECT_NE(printed[1].find(L" latency: min "), std::wstring::npos);
}

// The basic unattended run: /x makes the program end by itself, so the exit code, the log and the
// redirected output are all final when they are read. The block size is left on Auto, which allows
// block-size lines among the results.
TEST(TestRunsEndToEnd, UnattendedReadTestPrintsItsAverageAndLogsTheRun) {
    TempFile target(L"read.bin");
    TempFile log(L"read.log");
    TempFile output(L"read.out");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));

    ProgramRun run(L"/r /z " + Quoted(target.path()) + L" /t 3 /x /l " + Quoted(log.path()), output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);

    bool hadBom = false;
    const std::vector<std::wstring> lines = ReadLogLines(log.path(), &hadBom);
    // The mark is checked here because ReadLogLines removes it, so the line checks cannot notice
    // whether it was there.
    EXPECT_TRUE(hadBom);
    const std::vector<std::wstring> stop = ExpectOneCompleteTest(lines, {target.path(), L"读", L"Auto"}, 3);
    ASSERT_EQ(stop.size(), 3u);
    // An average of zero would mean that the run went through its time without moving data, which
    // the other checks on the log would let pass.
    EXPECT_NE(stop[2], L"average: 0.0 B");

    // The console gets the stop line's average, then the other figures.
    const std::string printed = ReadAllBytes(output.path());
    ASSERT_GE(printed.size(), 2u);
    // Checked on the raw bytes, as ReadLogLines returns a last line whether or not it was ended. A
    // script reading line by line may depend on the line end.
    EXPECT_EQ(printed.substr(printed.size() - 2), "\r\n");
    ExpectAverageThenFigures(ReadLogLines(output.path()), stop[2]);
}

// With the switch given, the run must not put any question to a person. The test looks for the
// known box captions while the program runs, and then checks that the write really took place.
TEST(TestRunsEndToEnd, UnattendedWriteTestWithDestroyDataAsksNothingAndWritesThePattern) {
    TempFile target(L"write.bin");
    TempFile log(L"write.log");
    TempFile output(L"write.out");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));

    ProgramRun run(L"/w /z " + Quoted(target.path()) + L" /DESTROYDATA /t 2 /x /b 64 /l " + Quoted(log.path()),
                   output.path());
    ASSERT_TRUE(run.started());
    DWORD exitCode = STILL_ACTIVE;
    std::wstring boxSeen;
    // The condition also does the recording. It ends on an exit or on a box, and its result is not
    // needed: on a timeout exitCode is still STILL_ACTIVE, which fails the check for 0 below.
    PollUntil([&] {
        for (const wchar_t* caption : {L"警告", L"确认", L"错误", L"Velmora"}) {
            // A limit of 0 makes this a single look rather than a wait, so the four captions are
            // gone through quickly on each pass.
            if (run.WaitForWindow(caption, 0)) boxSeen = caption;
        }
        exitCode = run.WaitForExit(0);
        return exitCode != STILL_ACTIVE || !boxSeen.empty();
    });
    EXPECT_EQ(boxSeen, L"");
    EXPECT_EQ(exitCode, 0u);

    ExpectWritePattern(ReadAllBytes(target.path()), TargetSize);
    const std::vector<std::wstring> stop =
        ExpectOneCompleteTest(ReadLogLines(log.path()), {target.path(), L"写", L"64KB"}, 1);
    ASSERT_EQ(stop.size(), 3u);
    ExpectAverageThenFigures(ReadLogLines(output.path()), stop[2]);
}

// A check writes the whole file and reads it all back, whatever /t says; a healthy file
// reads back its own data: the verdict follows the average, is logged before the stop line,
// and the run ends with 0.
TEST(TestRunsEndToEnd, UnattendedCheckOfAHealthyFileVerifiesEveryByteAndEndsWithZero) {
    // 16,777,216 bytes, the number that the verdict and the JSON fields below spell out. A change
    // here must be carried over to those texts.
    constexpr size_t CheckedSize = 16 << 20;
    TempFile target(L"check.bin");
    TempFile log(L"check.log");
    TempFile output(L"check.out");
    TempFile json(L"check.json");
    ASSERT_TRUE(WriteFilledFile(target.path(), CheckedSize, OldByte));

    // /t 1 is given although a check ignores the time; the report is expected to give timeSeconds
    // as 0, which shows that the switch had no effect.
    ProgramRun run(L"/check /z " + Quoted(target.path()) + L" /t 1 /x /DESTROYDATA /b 64 /l " + Quoted(log.path()) +
                       L" /json " + Quoted(json.path()),
                   output.path());
    ASSERT_TRUE(run.started());
    // Watched instead of merely waited for: if a box held the run, its caption and text would
    // appear in the failure, where a plain wait would only time out.
    const WatchedRun watched = WatchUnattendedRun(run);
    EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
    EXPECT_EQ(watched.exitCode, 0u);

    const std::wstring verdict = L"check: all 16777216 bytes verified (16.0 MB)";
    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    ASSERT_GE(lines.size(), 3u);
    // Only the start line goes through the shared helper. ExpectOneCompleteTest would reject the
    // verdict, which is neither a result nor a block size.
    ExpectStartLine(lines.front(), {target.path(), L"全盘检查", L"64KB"});
    EXPECT_TRUE(StartsWith(lines.back(), L"[Test Stop ")) << "last line";
    const auto at = std::find(lines.begin(), lines.end(), verdict);
    ASSERT_NE(at, lines.end()) << "the log holds no verdict";
    // Visits the lines after the verdict and stops before the last one, which is the stop line. If
    // the verdict stands directly before it, there is nothing to check.
    for (auto after = at + 1; after + 1 < lines.end(); ++after) {
        EXPECT_TRUE(StartsWith(*after, L"rate: ")) << "only the rate comes between the verdict and the stop line";
    }
    // One in a hundred is 167,772 bytes here, while the random pattern holds the old byte about
    // 65,536 times by chance.
    EXPECT_LT(CountOf(ReadAllBytes(target.path()), OldByte), CheckedSize / 100) << "every block was written";

    const std::vector<std::wstring> printed = ReadLogLines(output.path());
    ASSERT_GE(printed.size(), 3u);
    EXPECT_TRUE(StartsWith(printed[0], L"average: "));
    EXPECT_NE(std::find(printed.begin(), printed.end(), verdict), printed.end()) << "the console has no verdict";

    const std::string report = ReadAllBytes(json.path());
    // The comma in "timeSeconds":0, belongs to the match: without it a value such as 0.5 would be
    // accepted too. The fields are looked up one by one, so their order in the report is not fixed
    // by this test.
    for (const char* field : {"\"mode\":\"check\"", "\"timeSeconds\":0,", "\"firstBadOffset\":null",
                              "\"badKind\":null", "\"verifiedBytes\":16777216", "\"checkSpanBytes\":16777216",
                              "\"probeOnly\":false", "\"positionRates\":[", "\"rateDrop\":"}) {
        EXPECT_NE(report.find(field), std::string::npos) << field << " in " << report;
    }
}

// Goes through the window instead of the command line, so it covers the box itself: it must become
// available in write mode, take a click, and change what reaches the file.
TEST(TestRunsEndToEnd, WriteZerosBoxMakesAWindowWriteTestWriteZeros) {
    TempFile target(L"zeros.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);

    ChooseComboRow(window, ModeList, WriteRow);
    // The dialog enables this box for write mode. Clicking it while it is still disabled would do
    // nothing, and the wait for the tick would then run into its limit.
    ASSERT_TRUE(PollUntil([&] { return IsWindowEnabled(GetDlgItem(window, WriteZerosBox)) != FALSE; }));
    PostMessageW(GetDlgItem(window, WriteZerosBox), BM_CLICK, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return IsTicked(window, WriteZerosBox); }));
    SetControlText(GetDlgItem(window, DurationField), L"0:01");

    ClickButton(window, StartStopButton);
    HWND warning = run.WaitForWindow(L"警告", GuardMs);
    ASSERT_NE(warning, nullptr);
    AnswerBox(warning, IDYES);
    // The running caption must be seen before the idle one. Directly after the answer the button
    // may still say idle, and waiting for that alone could return before the test had begun.
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));

    const std::string bytes = ReadAllBytes(target.path());
    ASSERT_EQ(bytes.size(), TargetSize);
    // Looks at the first 64 KB, because one second does not promise that the whole target was
    // written. The old bytes are 0xA5, so zeros there can only come from the test.
    EXPECT_EQ(CountOf(bytes.substr(0, 65536), 0), 65536u);
}

// Random access and burst exclude each other; a random test from the window ends with its
// figures under the settings, and the next test starts without them.
TEST(TestRunsEndToEnd, RandomBoxExcludesBurstAndAWindowTestShowsItsFigures) {
    TempFile target(L"window-random.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    // Empty before the first test, so the text found after the run must come from that run.
    EXPECT_EQ(WindowText(GetDlgItem(window, FiguresText)), L"");

    PostMessageW(GetDlgItem(window, BurstBox), BM_CLICK, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return IsTicked(window, BurstBox); }));
    PostMessageW(GetDlgItem(window, RandomBox), BM_CLICK, 0, 0);
    // Both boxes are part of one condition. Checking them one after the other could catch the
    // moment in which the new tick is set and the old one is not yet cleared.
    ASSERT_TRUE(PollUntil([&] { return IsTicked(window, RandomBox) && !IsTicked(window, BurstBox); }));
    SetControlText(GetDlgItem(window, DurationField), L"0:01");

    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    // Read right after the running caption appeared; the test lasts a second, which leaves time
    // for this look. Line by line the same box is then expected to be enabled again once the
    // button is idle.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, RandomBox))) << "no setting changes while a test runs";
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    const std::wstring figures = WindowText(GetDlgItem(window, FiguresText));
    EXPECT_TRUE(StartsWith(figures, L"IOPS ")) << std::string(figures.begin(), figures.end());
    EXPECT_NE(figures.find(L"    延迟 p50 "), std::wstring::npos);
    EXPECT_NE(figures.find(L"    p99 "), std::wstring::npos);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, RandomBox)));
}

bool AllDigits(const std::wstring& text) {
    // The check for empty text is needed because all_of is true for an empty range. A rate such as
    // "0.0 B" fails too, which is how callers tell request counts from rates.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    // The size is compared first: with a shorter text the subtraction of the unsigned sizes would
    // wrap to a huge position, and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// While a window test runs, its figures line says that the warm-up counts nothing, then
// shows the last second after each slot; with IOPS chosen the readouts show requests per
// second. The end brings the test's own figures line, and the log keeps the average rate.
TEST(TestRunsEndToEnd, AWindowTestShowsItsLastSecondLiveAndIopsInTheReadouts) {
    TempFile target(L"live.bin");
    TempFile log(L"live.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/warmup 1 /z " + Quoted(target.path()) + L" /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ChooseComboRow(window, UnitsList, IopsRow);
    // Confirms that the row number still stands for IOPS before the rest of the test relies on it.
    EXPECT_EQ(SelectedComboText(GetDlgItem(window, UnitsList)), L"IOPS");
    PostMessageW(GetDlgItem(window, RandomBox), BM_CLICK, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return IsTicked(window, RandomBox); }));
    // Three seconds after the one-second warm-up give the live line time to appear and be polled
    // before the test's own figures replace it.
    SetControlText(GetDlgItem(window, DurationField), L"0:03");

    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    HWND figures = GetDlgItem(window, FiguresText);
    // The warm-up lasts one second and the text is looked at every 50 ms, so it can be caught even
    // though the test has already started.
    EXPECT_TRUE(PollUntil([&] { return WindowText(figures) == L"warm-up: not counted"; }, 5000));
    // Declared outside the condition so that the checks below examine the very text that matched.
    // Reading the control again could return a later line, or the final figures.
    std::wstring live;
    EXPECT_TRUE(PollUntil([&] {
        live = WindowText(figures);
        return StartsWith(live, L"iops: ") && EndsWith(live, L" (last second)");
    })) << std::string(live.begin(), live.end());
    EXPECT_NE(live.find(L" p50 "), std::wstring::npos);
    EXPECT_NE(live.find(L" p99 "), std::wstring::npos);
    std::wstring current, average;
    EXPECT_TRUE(PollUntil([&] {
        current = WindowText(GetDlgItem(window, CurrentReadout));
        average = WindowText(GetDlgItem(window, AverageReadout));
        // A running average of 0 is not accepted, so this waits until requests have really been
        // counted, not just until the unit has changed.
        return AllDigits(current) && AllDigits(average) && average != L"0";
    })) << std::string(current.begin(), current.end()) << " / " << std::string(average.begin(), average.end());

    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    EXPECT_TRUE(StartsWith(WindowText(figures), L"IOPS ")) << "the test's own figures line";
    EXPECT_TRUE(AllDigits(WindowText(GetDlgItem(window, AverageReadout))));
    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    ASSERT_FALSE(lines.empty());
    const std::vector<std::wstring> stop = SplitAtTabs(lines.back());
    ASSERT_EQ(stop.size(), 3u);
    // The units chosen in the window concern its readouts. The stop line keeps a rate in bytes, so
    // a script that reads the log does not depend on a setting in the window.
    EXPECT_TRUE(StartsWith(stop[2], L"average: ") && stop[2].back() == L'B') << "a rate, not IOPS";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

// The window's depth list shows the depth /q gave, and a test started from the window runs
// at the depth chosen in it: its log's start line and its JSON report say so.
TEST(TestRunsEndToEnd, TheDepthListShowsTheCommandLinesDepthAndAWindowTestRunsAtTheOneChosen) {
    TempFile target(L"depth.bin");
    TempFile log(L"depth.log");
    TempFile json(L"depth.json");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/q 8 /z " + Quoted(target.path()) + L" /l " + Quoted(log.path()) + L" /json " +
                   Quoted(json.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    HWND depth = GetDlgItem(window, DepthList);
    EXPECT_EQ(SelectedComboText(depth), L"8");
    EXPECT_EQ(ComboItems(depth).size(), 32u);

    // Row 3 is depth 4, because rows count from zero and depths from one. It differs from the 8 of
    // the command line, so the log and the report show which of the two was used.
    ChooseComboRow(window, DepthList, 3);
    EXPECT_EQ(SelectedComboText(depth), L"4");
    SetControlText(GetDlgItem(window, DurationField), L"0:01");
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    EXPECT_FALSE(IsWindowEnabled(depth)) << "no setting changes while a test runs";
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    EXPECT_TRUE(IsWindowEnabled(depth));

    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    ASSERT_FALSE(lines.empty());
    // Matching the end of the line also shows that no field follows the depth when there is no
    // warm-up. The helper for start lines would fail here, as it expects seven fields.
    EXPECT_TRUE(EndsWith(lines.front(), L"\tparallel: 1\tdepth: 4")) << std::string(lines.front().begin(), lines.front().end());
    const std::string report = ReadAllBytes(json.path());
    // The comma keeps a depth such as 40 from matching.
    EXPECT_NE(report.find("\"depth\":4,"), std::string::npos) << report;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

// Answers the same warning twice, first with No and then with Yes. The first part shows that a
// declined start leaves the file and the log alone, the second that a file needs no typed phrase.
TEST(TestRunsEndToEnd, WriteTestOnAPlainFileIsOnlyWarnedAboutAndNoStartsNothing) {
    TempFile target(L"warned.bin");
    TempFile log(L"warned.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()) + L" /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ChooseComboRow(window, ModeList, WriteRow);
    // Long enough that the test cannot end by itself before the second click stops it.
    SetControlText(GetDlgItem(window, DurationField), L"0:30");

    ClickButton(window, StartStopButton);
    HWND warning = run.WaitForWindow(L"警告", GuardMs);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(BoxText(warning), WarningText(target.path()));
    AnswerBox(warning, IDNO);
    // The answer was only posted, and the idle caption was there before it. Without this wait the
    // checks below could pass before the program had acted on the No.
    WaitUntilHandled(window);
    EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), IdleCaption);
    EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
    EXPECT_EQ(CountOf(ReadAllBytes(target.path()), OldByte), TargetSize);

    // Yes starts the test at once: a file needs no typed confirmation.
    ClickButton(window, StartStopButton);
    warning = run.WaitForWindow(L"警告", GuardMs);
    ASSERT_NE(warning, nullptr);
    AnswerBox(warning, IDYES);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    // A look without waiting is enough: the running caption has been seen, so the point at which
    // the phrase would have been asked for is past.
    EXPECT_EQ(run.WaitForWindow(L"确认", 0), nullptr);
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    // No minimum of results, since Stop follows the start at once. Reading the whole log as one
    // test also shows that the declined start left no lines in it.
    ExpectOneCompleteTest(ReadLogLines(log.path()), {target.path(), L"写", L"Auto"}, 0);
}

// The refusal must come before any question: an error box instead of the warning, for the volume
// with Windows on it as well as for the physical disk under that volume.
TEST(TestRunsEndToEnd, WriteTestOnTheWindowsDiskIsRefused) {
    TempFile log(L"refused.log");
    ProgramRun run(L"/l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ChooseComboRow(window, ModeList, WriteRow);

    // Wine's C: holds Windows, and its one disk cannot be shown to lie elsewhere.
    for (const wchar_t* item : {L"C: ", L"PHYSICALDRIVE0 "}) {
        SCOPED_TRACE(item);
        // The space after the name belongs to the search: it ends the name, so a longer one such
        // as PHYSICALDRIVE01 would not match.
        const int row = FindComboItem(GetDlgItem(window, DriveList), item);
        ASSERT_GE(row, 0);
        ChooseComboRow(window, DriveList, row);
        ClickButton(window, StartStopButton);
        HWND refusal = run.WaitForWindow(L"错误", GuardMs);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(BoxText(refusal), L"无法在包含Windows的驱动器上进行测试");
        EXPECT_EQ(run.WaitForWindow(L"警告", 0), nullptr);
        AnswerBox(refusal, IDOK);
        // Lets the refused start run to its end before the next item is chosen, so the second pass
        // begins with an idle window.
        WaitUntilHandled(window);
        EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), IdleCaption);
    }
    EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
}

TEST(TestRunsEndToEnd, WriteTestOnADeviceNeedsTheTypedPhrase) {
    // Set up before the program starts, and declared first so that it is destroyed last: locals go
    // in reverse order, so the link and the image are still there while the run is cleaned up.
    ImageDevice device(L'D', TargetSize, OldByte);
    ASSERT_TRUE(device.ready());
    TempFile log(L"device.log");
    // Wine's drive letters stay C: and Z: for the scan: the command line names the device.
    ProgramRun run(L"/d D: /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(StartsWith(SelectedComboText(GetDlgItem(window, DriveList)), L"D: "));
    ChooseComboRow(window, ModeList, WriteRow);
    SetControlText(GetDlgItem(window, DurationField), L"0:01");

    struct Answer {
        const wchar_t* phrase;
        int button;
        bool starts;
    };
    // The one answer that starts a test stands last. The passes before it expect the image to hold
    // nothing but old bytes, which would no longer be true after a write.
    const Answer answers[] = {
        {L" DESTROY DATA", IDOK, false},  // nothing is trimmed
        {L"DESTROY DATA ", IDOK, false},
        {L"DESTROY DATA", IDCANCEL, false},
        {L"destroy data", IDOK, true},  // letter case does not matter
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(testing::Message() << "phrase '" << answer.phrase << "', button " << answer.button);
        ClickButton(window, StartStopButton);
        HWND warning = run.WaitForWindow(L"警告", GuardMs);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(BoxText(warning), WarningText(L"D:"));
        // Yes is not enough for a device. It leads to a second dialog, which asks for the phrase
        // and, unlike the warning, names the full device path.
        AnswerBox(warning, IDYES);

        HWND confirm = run.WaitForWindow(L"确认", GuardMs);
        ASSERT_NE(confirm, nullptr);
        const std::wstring message = WindowText(GetDlgItem(confirm, ConfirmMessageText));
        EXPECT_NE(message.find(L"\"\\\\.\\D:\""), std::wstring::npos) << "the full path";
        // The 14 characters are a line feed, a tab and the 12 of DESTROY DATA. The phrase has to
        // be the last line of the message, so that it is clear what to type.
        EXPECT_TRUE(message.size() > 14 && message.substr(message.size() - 14) == L"\n\tDESTROY DATA");
        SetControlText(GetDlgItem(confirm, ConfirmPhraseEdit), answer.phrase);
        AnswerBox(confirm, answer.button);

        if (answer.starts) {
            ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
            ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
        } else {
            // Waits until the dialog's answer has been dealt with. The log and the image are read
            // after that, when a start that was wrongly allowed would have begun.
            WaitUntilHandled(window);
            EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), IdleCaption);
            EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
            EXPECT_EQ(CountOf(ReadAllBytes(device.imagePath()), OldByte), TargetSize);
        }
    }
    // Also covers the three declined answers: had one of them left a line, the log would not read
    // as a single test. The drive is named by its device path here, not as "D:".
    ExpectOneCompleteTest(ReadLogLines(log.path()), {device.devicePath(), L"写", L"Auto"}, 0);
    // Passes only if the one-second test overwrote nearly all of the 4 MB, because the old byte
    // may make up less than one percent of the image.
    ExpectWritePattern(ReadAllBytes(device.imagePath()), TargetSize);
}

// A scheduled run has nobody to click a box: it names the target and the reason on its
// output and ends.
TEST(TestRunsEndToEnd, UnattendedRunOnAMissingDriveSaysWhyOnItsOutputAndEnds) {
    TempFile output(L"missing.out");
    ProgramRun run(L"/r /d Q: /t 3 /x", output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(GuardMs), 1u) << "no box holds the run";
    const std::vector<std::wstring> lines = ReadLogLines(output.path());
    // One line and no more: a run that could not open its target must not print an average, which
    // a script would take for a measurement.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(StartsWith(lines[0], L"error: Cannot open \"\\\\.\\Q:\": ")) << lines[0];
}

// Wine's \\.\C: opens but holds no data: every pass of a read test fails.
TEST(TestRunsEndToEnd, UnattendedRunWithFailedPassesPrintsThemAfterTheAverageAndEndsWithThree) {
    TempFile output(L"errors.out");
    ProgramRun run(L"/r /d C: /t 2 /x", output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(GuardMs), 3u);
    const std::vector<std::wstring> lines = ReadLogLines(output.path());
    ASSERT_EQ(lines.size(), 3u);
    // Three lines this time: the errors come second, between the average and the figures. A script
    // that reads the first line finds the average in the same place as after a good run.
    EXPECT_EQ(lines[0], L"average: 0.0 B") << "the average line stays as scripts read it";
    EXPECT_TRUE(StartsWith(lines[1], L"errors: ")) << lines[1];
    EXPECT_NE(lines[1], L"errors: 0");
    EXPECT_EQ(lines[2], L"iops: 0 latency: none") << "no failed request is timed";
}

// A test that ran but left its result log or its JSON report unwritten says so after its
// figures, without a box, and ends with 3.
TEST(TestRunsEndToEnd, UnattendedRunWhoseLogOrReportCannotBeWrittenSaysSoAfterTheAverage) {
    TempFile target(L"logless.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    // Just a path: the folder is not created, so neither file can be created inside it. The target
    // itself is in order, which leaves the output file as the sole reason for the exit code 3.
    const std::wstring missingFolder = UniqueTempPath(L"no-such-folder");
    struct Case {
        const wchar_t* option;
        std::wstring file;
        std::wstring error;
    };
    const Case cases[] = {
        {L"/l", missingFolder + L"\\results.log",
         L"error: The result log \"" + missingFolder + L"\\results.log\" was not written completely: "},
        {L"/json", missingFolder + L"\\report.json",
         L"error: The JSON report \"" + missingFolder + L"\\report.json\" was not written: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.option, c.option + wcslen(c.option)));
        // Created anew for each case. UniqueTempPath counts up on each call, so the same name
        // gives a different file, and the first case's output cannot be mistaken for the second's.
        TempFile output(L"logless.out");
        ProgramRun run(L"/r /z " + Quoted(target.path()) + L" /t 2 /x " + c.option + L" " + Quoted(c.file),
                       output.path());
        ASSERT_TRUE(run.started());
        const WatchedRun watched = WatchUnattendedRun(run);
        EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
        EXPECT_EQ(watched.exitCode, 3u);
        const std::vector<std::wstring> lines = ReadLogLines(output.path());
        ASSERT_EQ(lines.size(), 3u) << ReadAllBytes(output.path());
        EXPECT_TRUE(StartsWith(lines[0], L"average: ")) << lines[0];
        EXPECT_TRUE(StartsWith(lines[1], L"iops: ")) << lines[1];
        // The text must go on after the colon, where the reason from the system follows. Its
        // wording is left open, since it depends on the platform.
        EXPECT_TRUE(StartsWith(lines[2], c.error) && lines[2].size() > c.error.size()) << lines[2];
    }
}

// The counterpart to the unattended case: without /x the window stays open, so a wrong drive falls
// back to the default target. Neither a test nor a box may follow, and the log is not even
// created.
TEST(TestRunsEndToEnd, MissingDriveWithoutExitSelectsTheDefaultAndStartsNothing) {
    TempFile log(L"missing.log");
    ProgramRun run(L"/r /d Q: /t 3 /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    HWND drives = GetDlgItem(window, DriveList);
    const int physicalDisk = FindComboItem(drives, L"PHYSICALDRIVE0 ");
    // Works out the expected default from the list itself: the first physical disk if there is
    // one, otherwise C:. The row numbers depend on what the scan found, so they cannot be fixed
    // here.
    const int expected = physicalDisk >= 0 ? physicalDisk : FindComboItem(drives, L"C: ");
    EXPECT_EQ(SendMessageW(drives, CB_GETCURSEL, 0, 0), expected);
    EXPECT_FALSE(IsTicked(window, LogBox));
    // A start would have been posted right behind the scan's end.
    EXPECT_FALSE(PollUntil([&] { return WindowText(GetDlgItem(window, StartStopButton)) == RunningCaption; }, 1500));
    EXPECT_EQ(run.WaitForWindow(L"Velmora", 0), nullptr);
    // Checks for the file itself, as ReadLogLines would return no lines for an empty log as well
    // as for an absent one.
    EXPECT_FALSE(FileExists(log.path()));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

// Three tests in one session write to the same log: one runs out its time, one is stopped by the
// button, and one is cut off by closing the program. Each must leave its own start and stop line.
TEST(TestRunsEndToEnd, TimedTestCountsDownAndStopAndExitEndItWithAStopLine) {
    TempFile target(L"timed.bin");
    TempFile log(L"timed.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()) + L" /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    HWND duration = GetDlgItem(window, DurationField);

    // Ends by itself, counting down on the way.
    SetControlText(duration, L"0:03");
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    // Collects each text the field shows. With a look every 50 ms, a value that stands for about a
    // second is seen many times, so the set must contain the ones in between.
    std::set<std::wstring> shown;
    ASSERT_TRUE(PollUntil([&] {
        shown.insert(WindowText(duration));
        return WindowText(GetDlgItem(window, StartStopButton)) == IdleCaption;
    }));
    EXPECT_TRUE(shown.count(L"00:02") && shown.count(L"00:01")) << "the countdown was not seen";
    // The field returns to the time that was set, in the program's own form: 0:03 was entered and
    // 00:03 is shown.
    EXPECT_EQ(WindowText(duration), L"00:03");
    ExpectOneCompleteTest(ReadLogLines(log.path()), {target.path(), L"读", L"Auto"}, 3);

    // Stop: the log is complete as soon as the window is idle again. The position field
    // shows the live position meanwhile, and the start position again afterwards.
    SetControlText(duration, L"0:30");
    // A start position in percent. It comes back as start_offset: 50 in the log, so the expected
    // start line below carries a 50 as well.
    SetControlText(GetDlgItem(window, PositionField), L"50");
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    EXPECT_TRUE(PollUntil([&] { return WindowText(GetDlgItem(window, PositionField)) != L"50"; }));
    EXPECT_NE(WindowText(GetDlgItem(window, AverageReadout)), L"0.0 B");
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    std::vector<std::wstring> lines = ReadLogLines(log.path());
    // The search begins at the second line because the first is the start line of the earlier test
    // and would be found again.
    const auto secondStart = std::find_if(lines.begin() + 1, lines.end(), [](const std::wstring& line) {
        return StartsWith(line, L"[Test Start ");
    });
    ASSERT_NE(secondStart, lines.end());
    // Hands over a copy of the lines from the second start on, as the helper expects its first
    // line to be the start and its last the stop.
    ExpectOneCompleteTest(std::vector<std::wstring>(secondStart, lines.end()), {target.path(), L"读", L"Auto", 50}, 1);
    EXPECT_EQ(CountLinesStartingWith(lines, L"[Test Stop "), 2u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), L"[Test Stop "));
    EXPECT_EQ(WindowText(duration), L"00:30");
    EXPECT_EQ(WindowText(GetDlgItem(window, PositionField)), L"50");

    // Exit during a test: the stop line still comes, and the program ends well.
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    // Sends the main window the command with the id IDCANCEL, which ends the program here. The
    // exit is awaited before the log is read, so the stop line can no longer be on its way.
    ClickButton(window, IDCANCEL);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
    lines = ReadLogLines(log.path());
    EXPECT_EQ(CountLinesStartingWith(lines, L"[Test Start "), 3u);
    EXPECT_EQ(CountLinesStartingWith(lines, L"[Test Stop "), 3u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), L"[Test Stop "));
}

// Changing the units rewrites the entries of the drive list. The test checks that the same target
// stays selected with its new size text and that the running test goes on.
TEST(TestRunsEndToEnd, UnitsSwitchedDuringATestKeepTheDriveAndChangeItsPrefix) {
    TempFile target(L"units.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    HWND drives = GetDlgItem(window, DriveList);
    // 4,194,304 bytes divided by 1,048,576 are 4.0 MB. After the switch the same size is divided
    // by 1,000,000, which gives 4.194 and is shown as 4.2 mB.
    EXPECT_EQ(SelectedComboText(drives), target.path() + L" (4.0 MB)");

    SetControlText(GetDlgItem(window, DurationField), L"0:30");
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
    ChooseComboRow(window, UnitsList, KbitsRow);
    ASSERT_TRUE(PollUntil([&] { return SelectedComboText(drives) == target.path() + L" (4.2 mB)"; }))
        << "selected: " << testing::PrintToString(SelectedComboText(drives));
    // The readouts follow with their next sample: bits with a decimal prefix.
    EXPECT_TRUE(PollUntil([&] {
        const std::wstring average = WindowText(GetDlgItem(window, AverageReadout));
        // The size is checked first because the second last character is read. A text such as "5.3
        // mb" passes: it ends in b for bits, with one of the prefixes k, m, g or t before it.
        return average.size() > 2 && average.back() == L'b' &&
               std::wstring(L"kmgt").find(average[average.size() - 2]) != std::wstring::npos;
    }));
    // The update has to be seen while the test is still running, or the readouts above could have
    // changed only because it ended.
    EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), RunningCaption);
    ClickButton(window, StartStopButton);
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    EXPECT_EQ(SelectedComboText(drives), target.path() + L" (4.2 mB)");
}

// The file exists during the scan and is gone by the time of the start, so the failure comes from
// opening the target and not from choosing it.
TEST(TestRunsEndToEnd, TargetGoneBeforeStartIsReportedAndTheTestEnds) {
    TempFile target(L"gone.bin");
    TempFile log(L"gone.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun run(L"/z " + Quoted(target.path()) + L" /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(DeleteFileW(target.path().c_str()));

    ClickButton(window, StartStopButton);
    HWND box = run.WaitForWindow(L"Velmora", GuardMs);
    ASSERT_NE(box, nullptr);
    const std::wstring named = L"Cannot open \"" + target.path() + L"\": ";
    const std::wstring text = BoxText(box);
    // The box must give a reason after the colon, not just the path. The reason itself comes from
    // the system and is not compared.
    EXPECT_TRUE(StartsWith(text, named) && text.size() > named.size()) << testing::PrintToString(text);
    // A test that never ran leaves nothing in the log, not a clean stop line.
    EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
    AnswerBox(box, IDOK);
    WaitUntilHandled(window);
    EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), IdleCaption);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

TEST(TestRunsEndToEnd, UnattendedTestOnATooSmallTargetPrintsTheErrorAndEndsWithOne) {
    TempFile target(L"small.bin");
    TempFile output(L"small.out");
    // One byte less than the 512 that the error names, so this is the largest target that must
    // still be refused.
    ASSERT_TRUE(WriteFilledFile(target.path(), 511, OldByte));
    TempFile log(L"small.log");
    ProgramRun run(L"/r /z " + Quoted(target.path()) + L" /t 3 /x /l " + Quoted(log.path()), output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(GuardMs), 1u);
    // Compares the complete output, so an extra line, such as an average of zero, would fail as
    // well.
    EXPECT_EQ(ReadLogLines(output.path()),
              std::vector<std::wstring>{L"error: Cannot test \"" + target.path() + L"\": it holds less than 512 bytes."});
    EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{}) << "a test that never ran is not logged";
}

// Another program holds the log without sharing while two tests run from the window:
// neither test's lines are lost, no box interrupts, and once the file is free both tests
// are in it, in order.
TEST(TestRunsEndToEnd, TwoTestsLoggedWhileAnotherProgramHoldsTheLogArriveInOrderOnceItIsFree) {
    TempFile target(L"held.bin");
    TempFile log(L"held.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    // The sharing mode 0 keeps others from opening the file until the handle is closed. The file
    // is created empty, so whatever is found in it later was written by the program after that.
    HANDLE held = CreateFileW(log.path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ProgramRun run(L"/z " + Quoted(target.path()) + L" /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    SetControlText(GetDlgItem(window, DurationField), L"0:01");
    for (int test = 0; test < 2; ++test) {
        ClickButton(window, StartStopButton);
        ASSERT_TRUE(WaitForStartStopCaption(window, RunningCaption));
        // The second test starts only after the first has ended, while the log is still held. The
        // program must therefore keep the lines of both until it can write them.
        ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    }
    EXPECT_EQ(run.WaitForWindow(L"Velmora", 0), nullptr) << "nothing was lost, so nothing is told";
    CloseHandle(held);

    std::vector<std::wstring> lines;
    // Reads the log again on each look. The text may arrive in parts, so the condition is the
    // second stop line, which is the last thing expected.
    EXPECT_TRUE(PollUntil([&] {
        lines = ReadLogLines(log.path());
        return CountLinesStartingWith(lines, L"[Test Stop ") == 2;
    })) << "the retries write the kept text once the file is free";
    const auto secondStart = std::find_if(lines.begin() + 1, lines.end(), [](const std::wstring& line) {
        return StartsWith(line, L"[Test Start ");
    });
    ASSERT_NE(secondStart, lines.end());
    // Splitting at the second start line checks the order too: mixed or swapped lines would leave
    // one of the halves without its proper first or last line.
    ExpectOneCompleteTest(std::vector<std::wstring>(lines.begin(), secondStart), {target.path(), L"读", L"Auto"}, 1);
    ExpectOneCompleteTest(std::vector<std::wstring>(secondStart, lines.end()), {target.path(), L"读", L"Auto"}, 1);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

// An unattended run asks nobody: a write test without /DESTROYDATA, of a file or of a
// device, in any write mode, shows no box, says on its output what it lacks and ends.
TEST(TestRunsEndToEnd, UnattendedWriteTestWithoutDestroyDataAsksNobodyAndEndsWithOne) {
    ImageDevice device(L'D', TargetSize, OldByte);
    ASSERT_TRUE(device.ready());
    TempFile file(L"unasked.bin");
    ASSERT_TRUE(WriteFilledFile(file.path(), TargetSize, OldByte));
    struct Case {
        const wchar_t* mode;
        std::wstring target;  // as the command line gives it
        std::wstring named;   // as the error names it
        std::wstring data;    // what holds the bytes
    };
    // The target is given in four forms because they differ for a device: it is chosen as "D:",
    // named in the error by its device path, and its bytes are read from the image file. For a
    // file the last two are the same path.
    const Case cases[] = {
        {L"/w", L"/z " + Quoted(file.path()), file.path(), file.path()},
        {L"/wrv", L"/z " + Quoted(file.path()), file.path(), file.path()},
        {L"/check", L"/z " + Quoted(file.path()), file.path(), file.path()},
        {L"/w", L"/d D:", device.devicePath(), device.imagePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.named.begin(), c.named.end()) << " "
                                        << std::string(c.mode, c.mode + wcslen(c.mode)));
        TempFile log(L"unasked.log");
        TempFile output(L"unasked.out");
        ProgramRun run(std::wstring(c.mode) + L" " + c.target + L" /t 1 /x /l " + Quoted(log.path()), output.path());
        ASSERT_TRUE(run.started());
        const WatchedRun watched = WatchUnattendedRun(run);
        EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
        EXPECT_EQ(watched.exitCode, 1u);
        // The exact text is compared, including the switch that would permit the write. No average
        // line may stand beside it, since nothing was measured.
        EXPECT_EQ(ReadLogLines(output.path()),
                  std::vector<std::wstring>{L"error: The write test would destroy what \"" + c.named +
                                            L"\" holds, and an unattended run (/x) asks nobody: add /DESTROYDATA "
                                            L"to run it. Nothing was written."});
        EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
        // With the count equal to the full size, not a single byte was changed. The same file
        // serves three cases, so a write in one would also show in the next.
        EXPECT_EQ(CountOf(ReadAllBytes(c.data), OldByte), TargetSize);
    }
}

// The program's current folder for the runs started meanwhile: a new folder, removed again
// with what the test left in it.
class CurrentFolder {
public:
    explicit CurrentFolder(const wchar_t* name) : path_(UniqueTempPath(name)) {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        // True only if the folder was both created and entered. A test must check entered() before
        // it uses a bare file name, or the name would refer to the previous folder.
        entered_ = CreateDirectoryW(path_.c_str(), nullptr) && SetCurrentDirectoryW(path_.c_str());
    }
    ~CurrentFolder() {
        // The order matters: Windows does not remove a folder that is a process's current one, nor
        // one that still holds files. So the old folder is restored first, then the files go, and
        // the folder comes last.
        SetCurrentDirectoryW(previous_);
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

    bool entered() const { return entered_; }
    // A file in the folder, deleted with it.
    std::wstring File(const wchar_t* name) {
        // Records the path for the cleanup and does not create the file. A file made in the folder
        // without this call would stay, and would keep the folder from being removed.
        files_.push_back(path_ + L"\\" + name);
        return files_.back();
    }

private:
    std::wstring path_;
    wchar_t previous_[MAX_PATH] = {};
    bool entered_ = false;
    std::vector<std::wstring> files_;
};

// /z names a file: one called "PHYSICALDRIVE0" in the current folder is tested, never the
// disk of that name, though the drive list holds it.
TEST(TestRunsEndToEnd, FileNamedLikeADiskIsTestedInsteadOfTheDisk) {
    // Declared before the run and the temporary files, so it is destroyed after them. The log and
    // the output have full paths and do not depend on the current folder.
    CurrentFolder folder(L"named");
    ASSERT_TRUE(folder.entered());
    const std::wstring target = folder.File(L"PHYSICALDRIVE0");
    ASSERT_TRUE(WriteFilledFile(target, TargetSize, OldByte));
    TempFile log(L"named.log");
    TempFile output(L"named.out");

    // The bare name is what is being tested: it can mean the file in the current folder or the
    // disk of the same name. The run must settle for the file, even with leave to destroy data.
    ProgramRun run(L"/w /z PHYSICALDRIVE0 /DESTROYDATA /t 2 /x /b 64 /l " + Quoted(log.path()), output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
    ExpectWritePattern(ReadAllBytes(target), TargetSize);
    const std::vector<std::wstring> stop =
        ExpectOneCompleteTest(ReadLogLines(log.path()), {L"PHYSICALDRIVE0", L"写", L"64KB"}, 1);
    ASSERT_EQ(stop.size(), 3u);
    ExpectAverageThenFigures(ReadLogLines(output.path()), stop[2]);
}

// A drive's root is no file: /z naming one finds no file to test, and the volume of that
// letter in the drive list (C:, which the scan lists) or a device behind it (D:, an image)
// is not tested in its place.
TEST(TestRunsEndToEnd, FileNamedLikeADriveIsMissingAndNoDeviceIsWritten) {
    ImageDevice device(L'D', TargetSize, OldByte);
    ASSERT_TRUE(device.ready());
    // Each letter comes once with a backslash and once without, in different case. The error must
    // repeat the name just as it was typed.
    for (const wchar_t* file : {L"C:\\", L"c:", L"D:\\", L"d:"}) {
        SCOPED_TRACE(testing::Message() << "/z " << std::string(file, file + wcslen(file)));
        TempFile log(L"drive-named.log");
        TempFile output(L"drive-named.out");
        ProgramRun run(L"/w /z " + std::wstring(file) + L" /DESTROYDATA /t 2 /x /b 64 /l " + Quoted(log.path()),
                       output.path());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.WaitForExit(GuardMs), 1u);
        const std::vector<std::wstring> printed = ReadLogLines(output.path());
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_TRUE(StartsWith(printed[0], L"error: Cannot open \"" + std::wstring(file) + L"\": ")) << printed[0];
        EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
        // Checked in the passes for C: as well, since the image stays linked as D: throughout and
        // must keep its contents in all four.
        EXPECT_EQ(CountOf(ReadAllBytes(device.imagePath()), OldByte), TargetSize);
    }
}

// /DESTROYDATA answers the questions of the command line's own test and of no other: a
// write test started from the window afterwards is warned about as usual.
TEST(TestRunsEndToEnd, DestroyDataCoversOnlyTheCommandLineTest) {
    TempFile target(L"consent.bin");
    TempFile log(L"consent.log");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    // Without /x the program stays open after its own test, so a second one can be started in the
    // same session with the same settings.
    ProgramRun run(L"/w /z " + Quoted(target.path()) + L" /DESTROYDATA /t 1 /b 64 /l " + Quoted(log.path()));
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    // The command line's test runs without a question and ends by itself.
    ASSERT_TRUE(PollUntil([&] { return CountLinesStartingWith(ReadLogLines(log.path()), L"[Test Stop ") == 1; }));
    // The stop line in the log and the idle button are separate signs of the end. Clicking while
    // the button still said stop would not start a new test.
    ASSERT_TRUE(WaitForStartStopCaption(window, IdleCaption));
    EXPECT_EQ(run.WaitForWindow(L"警告", 0), nullptr);
    ExpectWritePattern(ReadAllBytes(target.path()), TargetSize);
    // Puts the old bytes back after the permitted write, so that the count after the declined one
    // can again be compared with the full size.
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));

    ClickButton(window, StartStopButton);
    HWND warning = run.WaitForWindow(L"警告", GuardMs);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(BoxText(warning), WarningText(target.path()));
    AnswerBox(warning, IDNO);
    WaitUntilHandled(window);
    EXPECT_EQ(WindowText(GetDlgItem(window, StartStopButton)), IdleCaption);
    EXPECT_EQ(CountOf(ReadAllBytes(target.path()), OldByte), TargetSize);
    // Still one start line, the one from the command line: the declined test was not logged.
    EXPECT_EQ(CountLinesStartingWith(ReadLogLines(log.path()), L"[Test Start "), 1u);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

// No switch lifts the refusal of the Windows disk; an unattended run is not held up by a
// box for it, with the switch or without, and its output says why nothing ran.
TEST(TestRunsEndToEnd, UnattendedWriteTestOfTheWindowsDiskIsRefusedWithoutABox) {
    // Four runs: both names of the Windows disk, each with the switch and without it. The expected
    // output is the same for all, so the switch does not change even the wording.
    for (const wchar_t* drive : {L"C:", L"PHYSICALDRIVE0"}) {
        for (const wchar_t* destroyData : {L" /DESTROYDATA", L""}) {
            SCOPED_TRACE(testing::Message() << std::string(drive, drive + wcslen(drive))
                                            << std::string(destroyData, destroyData + wcslen(destroyData)));
            TempFile log(L"windows-disk.log");
            TempFile output(L"windows-disk.out");
            ProgramRun run(L"/w /d " + std::wstring(drive) + destroyData + L" /t 1 /x /l " + Quoted(log.path()),
                           output.path());
            ASSERT_TRUE(run.started());
            const WatchedRun watched = WatchUnattendedRun(run);
            EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
            EXPECT_EQ(watched.exitCode, 1u);
            EXPECT_EQ(ReadLogLines(output.path()),
                      std::vector<std::wstring>{L"error: The write test was refused: its target lies on the disk that "
                                                L"holds Windows; nothing was written."});
            EXPECT_EQ(ReadLogLines(log.path()), std::vector<std::wstring>{});
        }
    }
}

// A random read of a file, unattended, with its seed chosen: the log names the type, the
// console gives the figures and the seed after the average, and the JSON file gets one
// report per run added to it, naming what ran.
TEST(TestRunsEndToEnd, UnattendedRandomReadReportsItsFiguresSeedAndJson) {
    TempFile target(L"random.bin");
    TempFile log(L"random.log");
    TempFile output(L"random.out");
    TempFile json(L"random.json");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    for (int run = 0; run < 2; ++run) {
        // The seed is the largest unsigned 64-bit number, 2^64 - 1. A signed or narrower type on
        // the way would turn it into another number, and the console and the report would show
        // that.
        ProgramRun program(L"/r /random /seed 18446744073709551615 /z " + Quoted(target.path()) +
                               L" /b 4 /t 2 /x /l " + Quoted(log.path()) + L" /json " + Quoted(json.path()),
                           output.path());
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.WaitForExit(GuardMs), 0u);
    }
    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(L"\ttype: random\t"), std::wstring::npos);
    const std::vector<std::wstring> printed = ReadLogLines(output.path());
    // Three lines after two runs: the output file holds the last run alone, while the report file
    // gains a line from each.
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_TRUE(StartsWith(printed[0], L"average: "));
    EXPECT_TRUE(StartsWith(printed[1], L"iops: "));
    EXPECT_EQ(printed[2], L"seed: 18446744073709551615");

    const std::string reports = ReadAllBytes(json.path());
    ASSERT_EQ(std::count(reports.begin(), reports.end(), '\n'), 2) << "one line per test, added";
    const std::string first = reports.substr(0, reports.find('\n'));
    // /b 4 appears as 4096 bytes. The seed is a quoted string in the JSON, because many readers
    // keep numbers as doubles, which are exact only up to 2^53.
    for (const char* part : {"{\"program\":\"velmora\",", "\"mode\":\"read\",", "\"blockSize\":4096,",
                             "\"timeSeconds\":2,", "\"random\":true,\"seed\":\"18446744073709551615\",",
                             "\"slotsRequests\":[", "\"latency\":{\"count\":", "\"latencyHistogram\":[["}) {
        EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
    }
}

// A second's warm-up before a second's test: the run ends well, its JSON names the warm-up
// and holds the test's two slots only, and its log shows the warm-up's slots, marked.
TEST(TestRunsEndToEnd, AWarmupRunsBeforeTheTimeAndIsInNoFigure) {
    TempFile target(L"warmup.bin");
    TempFile log(L"warmup.log");
    TempFile output(L"warmup.out");
    TempFile json(L"warmup.json");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    ProgramRun program(L"/r /warmup 1 /t 1 /z " + Quoted(target.path()) + L" /x /l " + Quoted(log.path()) +
                           L" /json " + Quoted(json.path()),
                       output.path());
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.WaitForExit(GuardMs), 0u);

    const std::string report = ReadAllBytes(json.path());
    for (const char* part : {"\"timeSeconds\":1,\"warmupSeconds\":1,", "\"stoppedInWarmup\":false,"}) {
        EXPECT_NE(report.find(part), std::string::npos) << part << " in " << report;
    }
    const size_t slots = report.find("\"slotsKB\":[");
    ASSERT_NE(slots, std::string::npos) << report;
    // Cuts the text from the name of the list up to its closing bracket, so commas elsewhere in
    // the report are not counted. One comma in between means two entries.
    const std::string slotList = report.substr(slots, report.find(']', slots) - slots);
    EXPECT_EQ(std::count(slotList.begin(), slotList.end(), ','), 1) << "two slots: " << slotList;

    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(L"\tparallel: 1\twarmup: 1"), std::wstring::npos) << lines[0].size();
    size_t marked = 0;
    size_t results = 0;
    for (const std::wstring& line : lines) {
        if (!StartsWith(line, L"result: ")) continue;
        ++results;
        // "\twarmup" has 7 characters, the tab included. The size is checked first so that the
        // subtraction cannot wrap.
        if (line.size() > 7 && line.compare(line.size() - 7, 7, L"\twarmup") == 0) ++marked;
    }
    EXPECT_EQ(marked, 2u);
    // Two slots from the second of warm-up and two from the second of the test make four result
    // lines. The log shows all of them, while the report's list above holds the last two.
    EXPECT_EQ(results, 4u);
}

// Queued requests: each run's report and log name its depth, its start line adding the
// warm-up's field after it when it has one; a write-read-verify at depth finds every
// block it wrote, each lane having moved its own through its own buffers. A combination
// whose buffers would pass 1 GiB is refused before anything is opened, on the console of
// an unattended run.
TEST(TestRunsEndToEnd, UnattendedQueuedRunsReportTheirDepthAndTooLargeBuffersAreRefused) {
    TempFile target(L"queued.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    const struct {
        const wchar_t* arguments;
        const char* reportPart;
        const wchar_t* startLineEnd;
        bool verifies;
    } runs[] = {
        {L"/r /q 8 /p 2 /t 2", "\"streams\":2,\"depth\":8,", L"\tparallel: 2\tdepth: 8", false},
        {L"/wrv /q 4 /p 2 /b 64 /warmup 1 /t 1 /DESTROYDATA", "\"streams\":2,\"depth\":4,",
         L"\tparallel: 2\tdepth: 4\twarmup: 1", true},
    };
    for (const auto& run : runs) {
        TempFile log(L"queued.log");
        TempFile output(L"queued.out");
        TempFile json(L"queued.json");
        ProgramRun queued(std::wstring(run.arguments) + L" /z " + Quoted(target.path()) + L" /x /l " +
                              Quoted(log.path()) + L" /json " + Quoted(json.path()),
                          output.path());
        ASSERT_TRUE(queued.started()) << run.arguments;
        EXPECT_EQ(queued.WaitForExit(GuardMs), 0u) << run.arguments;
        const std::string report = ReadAllBytes(json.path());
        // The first part differs from run to run; the other two hold for both.
        // "firstBadOffset":null, is expected of the plain read as well, which compares nothing.
        for (const char* part : {run.reportPart, "\"errors\":0,", "\"firstBadOffset\":null,"}) {
            EXPECT_NE(report.find(part), std::string::npos) << part << " in " << report;
        }
        // Looks for the absence of a zero, because how many bytes get verified in a second is not
        // fixed. The comma limits the match to the number 0 itself.
        if (run.verifies) EXPECT_EQ(report.find("\"verifiedBytes\":0,"), std::string::npos) << report;
        const std::vector<std::wstring> lines = ReadLogLines(log.path());
        ASSERT_FALSE(lines.empty()) << run.arguments;
        const std::wstring end = run.startLineEnd;
        EXPECT_TRUE(lines[0].size() >= end.size() && lines[0].compare(lines[0].size() - end.size(), end.size(), end) == 0)
            << run.arguments;
    }

    TempFile refusedOutput(L"refused.out");
    // 16 streams with 32 requests each are 512 requests. The 16,384 MB in the message come to 32
    // MB for each, twice the largest Auto block of 16 MB.
    ProgramRun refused(L"/r /q 32 /p 16 /z " + Quoted(target.path()) + L" /t 2 /x", refusedOutput.path());
    ASSERT_TRUE(refused.started());
    EXPECT_EQ(refused.WaitForExit(GuardMs), 1u);
    EXPECT_EQ(ReadLogLines(refusedOutput.path()),
              std::vector<std::wstring>{L"error: 16 streams at queue depth 32 with Auto block size (up to 16 MB) need "
                                        L"16384 MB of buffers, more than the 1024 MB allowed; choose fewer streams, "
                                        L"a lower queue depth or a smaller block size."});
}

}  // namespace

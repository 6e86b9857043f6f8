// The standard suite as a user runs it: unattended from the command line, and from the
// window, whose results dialog shows the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/suite_cells.h"
#include "e2e/test_run_support_win.h"
#include "resources/resource_ids.h"
#include "shared/wine_drive_links.h"

namespace {

constexpr size_t TargetSize = 8 << 20;
constexpr uint8_t OldByte = 0x5A;
// Nine cells of one second each, with the program's start and the drive scan.
constexpr DWORD SuiteMs = 120000;

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Widens char by char, which is right for ASCII text such as the cell names looked up here.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A file under Z:\tmp, which the Unix side reaches as /tmp/...: a checker run there reads it.
class UnixVisibleFile {
public:
    // The process id keeps test processes running at the same time apart. Within one process the
    // name alone tells files apart, so two live objects must not share one. Nothing is created
    // here; whoever writes to the path makes the file.
    explicit UnixVisibleFile(const wchar_t* name)
        : unix_(L"/tmp/velmora-suite-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name) {}
    ~UnixVisibleFile() { DeleteFileW(path().c_str()); }
    UnixVisibleFile(const UnixVisibleFile&) = delete;
    UnixVisibleFile& operator=(const UnixVisibleFile&) = delete;
    // Z: stands for the Unix root, so with process id 42 "Z:/tmp/velmora-suite-e2e-42-check.py"
    // and "/tmp/velmora-suite-e2e-42-check.py" are the same file.
    std::wstring path() const { return L"Z:" + unix_; }
    const std::wstring& unixPath() const { return unix_; }

private:
    std::wstring unix_;
};

// Each line of `json` judged against the published schema by python3's jsonschema, run on
// the Unix side (the schema test's tooling): "ok", "skip" when jsonschema is missing, else
// what failed.
std::string SchemaVerdict(const UnixVisibleFile& json) {
    // Both files are deleted on every return path, so the verdict has to be read into the returned
    // string before this function ends.
    UnixVisibleFile script(L"check.py");
    UnixVisibleFile verdict(L"verdict.txt");
    // The script takes the report, the schema and the verdict path as its three arguments. It
    // writes the verdict to a ".part" file and then renames it, because the wait below looks just
    // for the file's existence and could otherwise read half a verdict. A bad line does not stop
    // it: failures are joined with "; ", each with its line number counted from 1.
    const std::string code =
        "import json, sys\n"
        "try:\n"
        "    import jsonschema\n"
        "except ImportError:\n"
        "    open(sys.argv[3] + '.part', 'w').write('skip')\n"
        "    import os; os.replace(sys.argv[3] + '.part', sys.argv[3]); sys.exit(0)\n"
        "schema = json.load(open(sys.argv[2]))\n"
        "bad = []\n"
        "for number, line in enumerate(open(sys.argv[1], encoding='utf-8'), 1):\n"
        "    try:\n"
        "        jsonschema.validate(json.loads(line), schema)\n"
        "    except Exception as error:\n"
        "        bad.append('line %d: %s' % (number, str(error).splitlines()[0]))\n"
        "open(sys.argv[3] + '.part', 'w').write('; '.join(bad) if bad else 'ok')\n"
        "import os; os.replace(sys.argv[3] + '.part', sys.argv[3])\n";
    HANDLE file = CreateFileW(script.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "the checker could not be written: error " + std::to_string(GetLastError());
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, code.data(), static_cast<DWORD>(code.size()), &written, nullptr);
    CloseHandle(file);
    // A short write can still report success, so the count is compared too; a cut-off script would
    // otherwise show up later as a missing verdict.
    if (!wrote || written != code.size()) return "the checker could not be written";
    if (!FileExists(script.path())) return "the checker is not there";
    const std::wstring schema = Wide(VELMORA_SOURCE_DIR) + L"/docs/run-report.schema.json";
    if (!RunUnixCommand(L"/usr/bin/python3 " + script.unixPath() + L" " + json.unixPath() + L" " + schema + L" " +
                        verdict.unixPath())) {
        return "python3 did not start";
    }
    // Wine does not wait for a Unix program to end: its verdict, written whole, says it has.
    if (!PollUntil([&] { return FileExists(verdict.path()); }, SuiteMs)) return "python3 gave no verdict";
    return ReadAllBytes(verdict.path());
}

// Takes just the lines closed by a newline: "a\nb" gives one line, "a". A report cut off before
// its newline therefore shows as a wrong count in the caller.
std::vector<std::string> JsonLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The table's row of a cell: the line that begins with its name.
std::wstring RowOf(const std::vector<std::wstring>& lines, const std::string& cell) {
    for (const std::wstring& line : lines) {
        // The blank after the name keeps a cell whose name begins another cell's name from picking
        // up that other row.
        if (StartsWith(line, Wide(cell) + L" ")) return line;
    }
    return std::wstring();
}

// Walks the full list of cells even for a read-only run, so that it also proves the write cells
// are absent from the table. With readOnly true, a read cell must have a row and any other cell
// must have none.
void ExpectEveryCellMeasured(const std::vector<std::wstring>& lines, bool readOnly) {
    for (const SuiteCell& cell : StandardSuiteCells(false)) {
        const std::wstring row = RowOf(lines, cell.name);
        const bool expected = !readOnly || cell.mode == Read;
        EXPECT_EQ(row.empty(), !expected) << cell.name;
        // A row that should be there but is missing was already reported above; the remaining
        // checks need its text.
        if (row.empty()) continue;
        EXPECT_NE(row.find(L"/s"), std::wstring::npos) << "a rate: " << std::string(row.begin(), row.end());
        EXPECT_EQ(row.find(L"not run"), std::wstring::npos) << cell.name;
        EXPECT_EQ(row.find(L"failed"), std::wstring::npos) << cell.name;
    }
}

// One run feeds three outputs, and the test compares them with each other: the printed table, the
// end of the log and the JSON lines. The files are declared before the run, so the program is
// ended before they are cleaned up.
TEST(SuiteEndToEnd, UnattendedSuitePrintsEveryCellLogsThemAndItsJsonReadsAgainstTheSchema) {
    TempFile target(L"suite.bin");
    TempFile log(L"suite.log");
    TempFile output(L"suite.out");
    UnixVisibleFile json(L"suite.json");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));

    ProgramRun run(L"/suite /x /z " + Quoted(target.path()) + L" /t 1 /warmup 0 /DESTROYDATA /json " +
                       Quoted(json.path()) + L" /l " + Quoted(log.path()),
                   output.path());
    ASSERT_TRUE(run.started());
    // The outputs are read after the exit, when the program can add nothing more to them.
    EXPECT_EQ(run.WaitForExit(SuiteMs), 0u);

    const std::vector<std::wstring> printed = ReadLogLines(output.path());
    ASSERT_FALSE(printed.empty());
    EXPECT_TRUE(StartsWith(printed[0], L"suite: " + target.path())) << std::string(printed[0].begin(), printed[0].end());
    ExpectEveryCellMeasured(printed, false);

    // The log: each cell's test as a test writes it, then the same table.
    const std::vector<std::wstring> lines = ReadLogLines(log.path());
    size_t starts = 0, stops = 0;
    for (const std::wstring& line : lines) {
        if (StartsWith(line, L"[Test Start ")) ++starts;
        if (StartsWith(line, L"[Test Stop ")) ++stops;
    }
    // One start per cell shows that no cell was left out or run twice; as many stops show that
    // each started test was also closed in the log.
    EXPECT_EQ(starts, StandardSuiteCells(false).size());
    EXPECT_EQ(stops, starts);
    ASSERT_GE(lines.size(), printed.size());
    EXPECT_EQ(std::vector<std::wstring>(lines.end() - static_cast<ptrdiff_t>(printed.size()), lines.end()), printed);

    // The JSON: one run report per cell, naming it, then the summary.
    const std::vector<std::string> reports = JsonLines(ReadAllBytes(json.path()));
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // The extra line is the summary. This must be fatal, since the loop below indexes the reports
    // by cell.
    ASSERT_EQ(reports.size(), cells.size() + 1);
    for (size_t i = 0; i < cells.size(); ++i) {
        // The match is by position as well as by name: report i must belong to cell i, so the
        // reports have to follow the order of the standard list.
        EXPECT_NE(reports[i].find("\"suiteCell\":\"" + cells[i].name + "\""), std::string::npos) << i;
        // The comma ends the number; without it an offset such as 0.5 would match as well.
        EXPECT_NE(reports[i].find("\"offsetPercent\":0,"), std::string::npos) << i;
    }
    EXPECT_NE(reports.back().find("\"kind\":\"suite\""), std::string::npos);
    // Searched as one piece of text, so these three keys must stay next to each other and in this
    // order in the summary.
    EXPECT_NE(reports.back().find("\"timeSeconds\":1,\"warmupSeconds\":0,\"readOnly\":false"), std::string::npos)
        << reports.back();
    const std::string verdict = SchemaVerdict(json);
    // The skip leaves the test at once, so it comes after the checks that do not need jsonschema.
    if (verdict == "skip") GTEST_SKIP() << "python3-jsonschema is needed for the schema check";
    EXPECT_EQ(verdict, "ok");
}

// Runs the suite without permission to destroy data and compares the target's whole content before
// and after, besides checking which cells appear in the table.
TEST(SuiteEndToEnd, ReadOnlySuiteRunsTheReadCellsAndLeavesTheFileAsItWas) {
    TempFile target(L"readonly.bin");
    TempFile output(L"readonly.out");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    const std::string before = ReadAllBytes(target.path());

    // No /DESTROYDATA: a read-only suite needs none.
    ProgramRun run(L"/suite /readonly /x /z " + Quoted(target.path()) + L" /t 1 /warmup 0", output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(SuiteMs), 0u);
    ExpectEveryCellMeasured(ReadLogLines(output.path()), true);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two 8 MiB strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadAllBytes(target.path()) == before) << "not one byte written";
}

// Each case is a command line that must be turned down before any test runs. The cases share one
// target, so its content is compared with the same starting bytes after each of them.
TEST(SuiteEndToEnd, RefusedSuitesSayWhyWriteNothingAndEndWithOne) {
    TempFile target(L"refused.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    const std::string before = ReadAllBytes(target.path());
    struct Case {
        std::wstring arguments;
        std::wstring error;
    };
    // The expected texts are beginnings of the first printed line. The last one stops at "could
    // not be read: ", which leaves the reason that follows open.
    const Case cases[] = {
        {L"/suite /x /t 1 /z " + Quoted(target.path()),
         L"error: The suite writes: it would destroy what \"" + target.path() + L"\" holds"},  // no /DESTROYDATA
        {L"/suite /q 4 /x /DESTROYDATA /z " + Quoted(target.path()),
         L"error: /suite runs fixed cells (block size, streams, depth, position, access): /q cannot be given with it."},
        {L"/suite /r /x /z " + Quoted(target.path()), L"error: /suite runs its own tests: /r cannot be given with it."},
        {L"/suite /readonly /x /z " + Quoted(target.path()) + L" /compare " + Quoted(target.path() + L".none"),
         L"error: The earlier suite report \"" + target.path() + L".none\" could not be read: "},
    };
    for (const Case& c : cases) {
        // A new output file for each case, so that one case's message cannot pass for the next
        // one's.
        TempFile output(L"refused.out");
        ProgramRun run(c.arguments, output.path());
        ASSERT_TRUE(run.started());
        const WatchedRun watched = WatchUnattendedRun(run, SuiteMs);
        EXPECT_EQ(watched.exitCode, 1u) << std::string(c.arguments.begin(), c.arguments.end());
        EXPECT_TRUE(watched.boxes.empty()) << "nobody is asked";
        const std::vector<std::wstring> printed = ReadLogLines(output.path());
        ASSERT_FALSE(printed.empty()) << std::string(c.arguments.begin(), c.arguments.end());
        EXPECT_TRUE(StartsWith(printed[0], c.error)) << std::string(printed[0].begin(), printed[0].end());
        EXPECT_TRUE(ReadAllBytes(target.path()) == before) << "nothing written";
    }
}

// Runs the suite twice on the same target: the first run leaves its JSON report, and the second is
// given that report through /compare. Both are read-only, so the target holds the same data for
// each.
TEST(SuiteEndToEnd, AnEarlierSuitesJsonIsShownBesideTheNewTable) {
    TempFile target(L"compare.bin");
    TempFile first(L"first.json");
    TempFile firstOutput(L"first.out");
    TempFile output(L"compare.out");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    {
        ProgramRun run(L"/suite /readonly /x /z " + Quoted(target.path()) + L" /t 1 /warmup 0 /json " +
                           Quoted(first.path()),
                       firstOutput.path());
        ASSERT_TRUE(run.started());
        // Fatal, unlike the second run's check, because without a finished first report there is
        // nothing to compare with.
        ASSERT_EQ(run.WaitForExit(SuiteMs), 0u);
    }
    ProgramRun run(L"/suite /readonly /x /z " + Quoted(target.path()) + L" /t 1 /warmup 0 /compare " +
                       Quoted(first.path()),
                   output.path());
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitForExit(SuiteMs), 0u);
    const std::vector<std::wstring> printed = ReadLogLines(output.path());
    size_t earlierLines = 0;
    for (const std::wstring& line : printed) {
        if (StartsWith(line, L"earlier: ")) ++earlierLines;
    }
    EXPECT_EQ(earlierLines, 1u) << "the header names the earlier report";
    // Each row: its own figures, the earlier rate and IOPS and the two changes in percent.
    for (const SuiteCell& cell : StandardSuiteCells(true)) {
        const std::wstring row = RowOf(printed, cell.name);
        size_t rates = 0;
        // Counts the "/s" in the row: a new rate and an earlier one make 2. A missing row is an
        // empty string and counts 0, so it fails here too.
        for (size_t at = row.find(L"/s"); at != std::wstring::npos; at = row.find(L"/s", at + 1)) ++rates;
        EXPECT_EQ(rates, 2u) << cell.name;
        EXPECT_NE(row.find(L"%"), std::wstring::npos) << cell.name;
    }
}

// Drives the window from outside: picks the read-only suite, starts it, reads the results dialog,
// then closes the dialog and the program. There is no /x on the command line, so the run is
// started by the button.
TEST(SuiteEndToEnd, TheWindowsSuiteModeShowsTheResultsDialogAtTheEnd) {
    TempFile target(L"window.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), TargetSize, OldByte));
    const std::string before = ReadAllBytes(target.path());
    ProgramRun run(L"/z " + Quoted(target.path()) + L" /t 1 /warmup 0");
    ASSERT_TRUE(run.started());
    HWND main = WaitForMainWindowReady(run);
    ASSERT_NE(main, nullptr);

    HWND modes = GetDlgItem(main, IDC_MODE);
    const std::vector<std::wstring> items = ComboItems(modes);
    // Two entries are needed before the last two can be indexed.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[items.size() - 2], L"基准套件");
    EXPECT_EQ(items.back(), L"基准套件 (只读)");
    // The row is chosen by its index, so this depends on the read-only suite being the last entry,
    // as checked just above.
    ChooseComboRow(main, IDC_MODE, static_cast<int>(items.size() - 1));
    // One second per cell, which the table must repeat as "1 s per cell" further down.
    SetControlText(GetDlgItem(main, IDC_DURATION), L"0:01");
    ClickButton(main, IDC_START_STOP);

    // The dialog appears once the cells are done, so the wait has the whole suite's time limit. It
    // ends sooner if the program exits.
    HWND results = run.WaitForWindow(L"基准套件结果", SuiteMs);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(GetWindow(results, GW_OWNER), main);
    const std::wstring table = WindowText(GetDlgItem(results, IDC_SUITE_TABLE));
    std::vector<std::wstring> lines;
    // Cuts the table at its line breaks; the + 2 steps over "\r\n". Text after the last break is
    // not collected, so a row counts here when a break follows it.
    for (size_t start = 0, end; (end = table.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        lines.push_back(table.substr(start, end - start));
    }
    ExpectEveryCellMeasured(lines, true);
    EXPECT_NE(table.find(L"1 s per cell"), std::wstring::npos) << "the duration box's seconds";
    EXPECT_EQ(WindowText(GetDlgItem(results, IDC_SUITE_COPY)), L"复制");
    EXPECT_EQ(WindowText(GetDlgItem(results, IDC_SUITE_COMPARE)), L"比较…");

    ClickButton(results, IDCANCEL);
    // The dialog belongs to another process and may close a little after the click, so its end is
    // polled for. The main window must then be enabled again, or the last click could not end the
    // program.
    EXPECT_TRUE(PollUntil([&] { return !IsWindow(results); }));
    EXPECT_TRUE(PollUntil([&] { return IsWindowEnabled(main) != FALSE; }));
    // The button offering a start again shows that the window has left its running state.
    EXPECT_EQ(WindowText(GetDlgItem(main, IDC_START_STOP)), L"开始");
    EXPECT_TRUE(ReadAllBytes(target.path()) == before);
    ClickButton(main, IDCANCEL);
    // The cancel command on the main window must end the program by itself; otherwise the
    // destructor would terminate it with code 99.
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

}  // namespace

/*
 * Checks a suite report along its whole path: run figures become a cell's result, results become a
 * table or one line of JSON, and that line is read back or refused. Most tests start from Fixture,
 * whose five touched cells cover clean, with errors, failed, complete and stopped, and change just
 * the field they are about. Expected tables and messages are written out in full, so a change of
 * wording or column width shows up here. The last test turns lists of results into the program's
 * exit code.
 */
#include "log/suite_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/utf8.h"

namespace {

// Converts through UTF-8 rather than cutting each unit to a byte, because targets and drive names
// in these tests hold characters outside ASCII.
std::vector<std::string> Narrow(const std::vector<std::u16string>& lines) {
    std::vector<std::string> out;
    for (const std::u16string& line : lines) out.push_back(Utf8FromUtf16(line));
    return out;
}

// Builds a cell that ran to its end: the rate is in bytes per second and both latencies are in
// nanoseconds. The flags for failed and stopped keep their defaults, so a caller that needs one
// sets it afterwards. The numeric arguments convert silently into each other, so mind their order.
SuiteCellResult Measured(const SuiteCell& cell, int64_t rate, uint64_t iops, uint64_t p50, uint64_t p99, uint32_t errors) {
    SuiteCellResult result{};
    result.cell = cell;
    result.ran = true;
    result.averageBytesPerSecond = rate;
    result.iops = iops;
    result.p50Ns = p50;
    result.p99Ns = p99;
    result.errors = errors;
    return result;
}

// Five cells of a suite the user stopped in its fifth: one clean, one with errors, one that
// failed, one cut short, then every other cell not run.
SuiteReport Fixture() {
    // The start time is set by hand because the tables print it; a real clock would make the
    // expected lines differ on each run.
    SuiteReport report = StartSuiteReport("velmora-cli", "/dev/shm/suite.bin", false);
    report.startedAt = "12/15/2026 1:02:03 AM";
    report.drive = {"ACME Fast 1T", "NVMe", 1000204886016ull};
    // The same full list that the report was started with, so index i here names the same cell as
    // report.cells[i].
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // 2040109465 / 1073741824 is 1.9, hence the 1.9 GB/s in the tables; 4100000 ns prints as
    // 4.10ms.
    report.cells[0] = Measured(cells[0], 2040109465, 1945, 4100000, 5200000, 0);
    // Exactly 1073741824 bytes per second sits on the edge between units and is expected as 1024.0
    // MB/s, not as 1.0 GB/s.
    report.cells[1] = Measured(cells[1], 1073741824, 1024, 7700000, 12000000, 2);
    // Failed without having run: its figures print as dashes and the errors column says failed,
    // though one error is counted here. That error still goes into the JSON total.
    report.cells[2].failed = true;
    report.cells[2].errors = 1;
    report.cells[3] = Measured(cells[3], 524288000, 500, 1990000, 2500000, 0);
    report.cells[4] = Measured(cells[4], 409600000, 100000, 310000, 1250000, 0);
    // Stopped after it had measured something, so the row keeps its figures and the word stopped
    // takes the place of the error count.
    report.cells[4].stoppedByUser = true;
    return report;
}

TEST(SuiteTable, NamesTheRunTheDriveAndTheSettingsThenOneRowPerCell) {
    // A null second report means no comparison, which leaves out both the lines about the earlier
    // run and the four extra columns.
    const std::vector<std::string> lines = Narrow(SuiteTableLines(Fixture(), nullptr));
    const std::vector<std::string> expected = {
        "suite: /dev/shm/suite.bin (velmora-cli), started 12/15/2026 1:02:03 AM",
        "drive: model ACME Fast 1T, bus NVMe, size 931.5 GB (1000204886016 bytes)",
        "settings: 5 s per cell after 1 s of warm-up; read and write cells (the target is written); 1 stream, the depth "
        "in each cell's name (streams x depth); sequential cells from 0 %, random cells over the whole target",
        "",
        "cell                       rate/s    IOPS     p50     p99   errors",
        "seq 1M 1x8 read          1.9 GB/s    1945  4.10ms  5.20ms        0",
        "seq 1M 1x8 write      1024.0 MB/s    1024  7.70ms  12.0ms        2",
        "seq 1M 1x1 read                 -       -       -       -   failed",
        "seq 1M 1x1 write       500.0 MB/s     500  1.99ms  2.50ms        0",
        "rnd 4K 1x32 read       390.6 MB/s  100000   310us  1.25ms  stopped",
        "rnd 4K 1x32 write               -       -       -       -  not run",
        "rnd 4K 1x1 read                 -       -       -       -  not run",
        "rnd 4K 1x1 write                -       -       -       -  not run",
        "rnd 4K 1x8 mix 70/30            -       -       -       -  not run",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SuiteTable, ASettingOrIdentityNotToldSaysSo) {
    // A report fresh from its start function, with nothing measured and no drive looked up. The
    // target is given as UTF-8 bytes and must come out of the UTF-16 table unchanged.
    SuiteReport report = StartSuiteReport("velmora", "C:\\\xE6\x96\x87.bin", true);
    report.seconds = 3;
    // Zero is worded as no warm-up instead of as a warm-up of 0 s.
    report.warmupSeconds = 0;
    std::vector<std::string> lines = Narrow(SuiteTableLines(report, nullptr));
    EXPECT_EQ(lines[0], "suite: C:\\\xE6\x96\x87.bin (velmora)") << "no time when none is known";
    EXPECT_EQ(lines[1], "drive: not told");
    EXPECT_EQ(lines[2].substr(0, 59), "settings: 3 s per cell, no warm-up; read cells only (read-o");
    // Three lines about the run and a blank one, then the heading, then the four read cells of the
    // read-only list; the mixed cell is left out along with the writes.
    EXPECT_EQ(lines.size(), 4u + 1 + 4) << "the read cells only";
    // As soon as one part of the drive is known, the line lists all three parts and marks the
    // unknown ones singly. 268435456 / 1048576 gives the 256.0 MB.
    report.drive.bus = "loop";
    report.drive.sizeBytes = 268435456;
    EXPECT_EQ(Narrow(SuiteTableLines(report, nullptr))[1],
              "drive: model not told, bus loop, size 256.0 MB (268435456 bytes)");
    // The literal is split before the 7 because a hex escape takes in every hex digit that
    // follows; joined, \x9C7 would be one escape too large for a char.
    report.drive = {"Disk \xE2\x80\x9C" "7\xE2\x80\x9D", "", 0};
    EXPECT_EQ(Narrow(SuiteTableLines(report, nullptr))[1],
              "drive: model Disk \xE2\x80\x9C" "7\xE2\x80\x9D, bus not told, size not told");
}

TEST(SuiteTable, AnEarlierReportAddsItsFiguresAndTheChangeBesideEachRow) {
    const SuiteReport now = Fixture();
    // A different target, program and duration: the two runs need not be alike to be compared, and
    // the lines headed earlier let the reader see the differences.
    SuiteReport earlier = StartSuiteReport("velmora", "\\\\.\\PHYSICALDRIVE1", false);
    earlier.startedAt = "12/1/2026 9:00:00 PM";
    earlier.seconds = 10;
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // 2040109465 against 1020054733 is one byte short of double and rounds to +100.0%; 1945
    // against 1000 IOPS gives +94.5%.
    earlier.cells[0] = Measured(cells[0], 1020054733, 1000, 8000000, 9000000, 0);  // half as fast
    earlier.cells[1] = Measured(cells[1], 1073741824, 1024, 7700000, 12000000, 0);  // the same
    // A change from zero has no percentage, so both change columns expect a dash while the zero
    // figures themselves are still shown.
    earlier.cells[3] = Measured(cells[3], 0, 0, 0, 0, 0);                          // nothing moved
    // Rate and IOPS are compared separately: 409600000 against 819200000 is -50.0%, while 100000
    // against 300000 is -66.7%.
    earlier.cells[4] = Measured(cells[4], 819200000, 300000, 310000, 1250000, 0);
    // Shifts the later cells down by one, which shows that rows are paired by name and not by
    // position. The removed cell reads not in earlier, and those after it still find their own
    // entry and read not run.
    earlier.cells.erase(earlier.cells.begin() + 5);  // an older list without "rnd 4K 1x32 write"

    const std::vector<std::string> lines = Narrow(SuiteTableLines(now, &earlier));
    const std::vector<std::string> expected = {
        "suite: /dev/shm/suite.bin (velmora-cli), started 12/15/2026 1:02:03 AM",
        "drive: model ACME Fast 1T, bus NVMe, size 931.5 GB (1000204886016 bytes)",
        "settings: 5 s per cell after 1 s of warm-up; read and write cells (the target is written); 1 stream, the depth "
        "in each cell's name (streams x depth); sequential cells from 0 %, random cells over the whole target",
        "earlier: \\\\.\\PHYSICALDRIVE1 (velmora), started 12/1/2026 9:00:00 PM",
        "earlier drive: not told",
        "earlier settings: 10 s per cell after 1 s of warm-up; read and write cells (the target is written); 1 stream, "
        "the depth in each cell's name (streams x depth); sequential cells from 0 %, random cells over the whole target",
        "",
        "cell                       rate/s    IOPS     p50     p99   errors  earlier rate/s  earlier IOPS  rate change  IOPS change",
        "seq 1M 1x8 read          1.9 GB/s    1945  4.10ms  5.20ms        0      972.8 MB/s          1000      +100.0%       +94.5%",
        "seq 1M 1x8 write      1024.0 MB/s    1024  7.70ms  12.0ms        2     1024.0 MB/s          1024        +0.0%        +0.0%",
        "seq 1M 1x1 read                 -       -       -       -   failed         not run             -            -            -",
        "seq 1M 1x1 write       500.0 MB/s     500  1.99ms  2.50ms        0         0.0 B/s             0            -            -",
        "rnd 4K 1x32 read       390.6 MB/s  100000   310us  1.25ms  stopped      781.3 MB/s        300000       -50.0%       -66.7%",
        "rnd 4K 1x32 write               -       -       -       -  not run  not in earlier             -            -            -",
        "rnd 4K 1x1 read                 -       -       -       -  not run         not run             -            -            -",
        "rnd 4K 1x1 write                -       -       -       -  not run         not run             -            -            -",
        "rnd 4K 1x8 mix 70/30            -       -       -       -  not run         not run             -            -            -",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SuiteTable, ColumnsStayAlignedWhateverTheFiguresAre) {
    for (const bool withEarlier : {false, true}) {
        SuiteReport now = Fixture();
        // The largest values the fields can hold, to find the point where a figure would outgrow
        // its column and push the rest of its row aside.
        now.cells[0].averageBytesPerSecond = INT64_MAX;
        now.cells[0].iops = UINT64_MAX;
        // 1,234 seconds, far longer than the latencies in the other rows.
        now.cells[1].p99Ns = 1234000000000ull;
        now.cells[3].errors = UINT32_MAX;
        SuiteReport earlier = Fixture();
        // With 1 as the earlier figure the rise runs to about twenty digits of percent, more than
        // the column can show.
        earlier.cells[0].averageBytesPerSecond = 1;
        earlier.cells[0].iops = 1;
        const std::vector<std::u16string> lines = SuiteTableLines(now, withEarlier ? &earlier : nullptr);
        // Index of the heading line: three lines and a blank without an earlier report, three more
        // with one.
        const size_t header = withEarlier ? 7 : 4;
        // Stops the test on a mismatch, because the lines below are indexed without further
        // checks.
        ASSERT_EQ(lines.size(), header + 1 + now.cells.size());
        const std::u16string& top = lines[header];
        if (withEarlier) {
            const std::string row = Utf8FromUtf16(lines[header + 1]);
            // The last 31 characters are a space, two capped changes of 14 characters each and the
            // two spaces between them. A rise too big for its column is shown as greater than the
            // cap instead of widening the row.
            EXPECT_EQ(row.substr(row.size() - 31), " >+99999999999%  >+99999999999%") << "a rise from next to nothing";
        }
        for (size_t i = header; i < lines.size(); ++i) {
            // Equal length holds the last column in place; the loop below cannot check it, since
            // no spaces follow its heading.
            EXPECT_EQ(lines[i].size(), top.size()) << Utf8FromUtf16(lines[i]);
            // Every right-aligned column (all but the names) ends where its heading ends.
            const size_t figures = top.find_first_not_of(u' ', top.find(u' '));
            // Starts inside the first heading after the names. A heading ends where a character is
            // followed by two spaces, so the single space within a heading such as earlier rate/s
            // does not count as an end. There, each row must have a character in the heading's
            // last position and a space right after it.
            for (size_t at = figures + 1; at < top.size(); ++at) {
                if (top[at - 1] != u' ' && top[at] == u' ' && at + 1 < top.size() && top[at + 1] == u' ') {
                    EXPECT_NE(lines[i][at - 1], u' ') << Utf8FromUtf16(lines[i]) << " at " << at;
                    EXPECT_EQ(lines[i][at], u' ') << Utf8FromUtf16(lines[i]) << " at " << at;
                }
            }
        }
    }
}

TEST(SuiteCellResult, TakesTheFiguresOfItsRunReport) {
    RunReport run{};
    // The slots add up to 2,500 requests in 1,250 ms. The last slot is shorter than the others, so
    // dividing by a count of equal slots would give another result than the expected 2,000 per
    // second.
    run.slotRequests = {1000, 1000, 500};
    run.slotMilliseconds = {500, 500, 250};
    run.averageBytesPerSecond = 123456789;
    run.errors = 3;
    run.stoppedByUser = true;
    // 98 fast and two slow requests make 100, so the middle one is fast and the 99th in order is
    // already slow. With 99 fast ones the p99 would still be fast.
    for (int i = 0; i < 98; ++i) RecordLatency(run.latency, 10000);
    RecordLatency(run.latency, 5000000);
    RecordLatency(run.latency, 5000000);
    const SuiteCell cell = StandardSuiteCells(false)[6];
    const SuiteCellResult result = SuiteCellResultFromRun(cell, run);
    EXPECT_EQ(result.cell.name, cell.name);
    EXPECT_TRUE(result.ran);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.stoppedByUser);
    EXPECT_EQ(result.averageBytesPerSecond, 123456789);
    EXPECT_EQ(result.iops, 2000u) << "2,500 requests over 1.25 s";
    // Allows 1 % either way, for this figure and the next: the test does not demand that a
    // recorded latency comes back to the nanosecond.
    EXPECT_NEAR(static_cast<double>(result.p50Ns), 10000, 100);
    EXPECT_NEAR(static_cast<double>(result.p99Ns), 5000000, 50000);
    EXPECT_EQ(result.errors, 3u);
    // No request completed: no latency, and no IOPS over no time.
    const SuiteCellResult empty = SuiteCellResultFromRun(cell, RunReport{});
    // A run that completed no request still counts as having run; only the figures are zero.
    EXPECT_TRUE(empty.ran);
    EXPECT_EQ(empty.iops, 0u);
    EXPECT_EQ(empty.p50Ns, 0u);
    EXPECT_EQ(empty.p99Ns, 0u);
}

// Compares field by field so that a failure names the field that differs. A field added to the
// report or to a cell must be added here too, or the round trip no longer covers it. The function
// returns void because ASSERT_EQ leaves it with a plain return.
void ExpectSameReport(const SuiteReport& a, const SuiteReport& b) {
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.startedAt, b.startedAt);
    EXPECT_EQ(a.drive.model, b.drive.model);
    EXPECT_EQ(a.drive.bus, b.drive.bus);
    EXPECT_EQ(a.drive.sizeBytes, b.drive.sizeBytes);
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_EQ(a.warmupSeconds, b.warmupSeconds);
    EXPECT_EQ(a.readOnly, b.readOnly);
    // Ends the comparison when the counts differ, since the loop reads both lists at the same
    // index.
    ASSERT_EQ(a.cells.size(), b.cells.size());
    for (size_t i = 0; i < a.cells.size(); ++i) {
        const SuiteCellResult& x = a.cells[i];
        const SuiteCellResult& y = b.cells[i];
        // Adds the cell's name to each failure below, which would otherwise show two values
        // without telling the cell.
        SCOPED_TRACE(x.cell.name);
        EXPECT_EQ(x.cell.name, y.cell.name);
        EXPECT_EQ(x.cell.mode, y.cell.mode);
        EXPECT_EQ(x.cell.random, y.cell.random);
        EXPECT_EQ(x.cell.blockSize, y.cell.blockSize);
        EXPECT_EQ(x.cell.streams, y.cell.streams);
        EXPECT_EQ(x.cell.depth, y.cell.depth);
        EXPECT_EQ(x.cell.mixReadPercent, y.cell.mixReadPercent);
        EXPECT_EQ(x.ran, y.ran);
        EXPECT_EQ(x.failed, y.failed);
        EXPECT_EQ(x.stoppedByUser, y.stoppedByUser);
        EXPECT_EQ(x.averageBytesPerSecond, y.averageBytesPerSecond);
        EXPECT_EQ(x.iops, y.iops);
        EXPECT_EQ(x.p50Ns, y.p50Ns);
        EXPECT_EQ(x.p99Ns, y.p99Ns);
        EXPECT_EQ(x.errors, y.errors);
    }
}

TEST(SuiteSummaryJson, ReadsBackAsItWasWritten) {
    SuiteReport report = Fixture();
    // A character outside ASCII, quotes and a backslash: text that has to survive the JSON
    // escaping in both directions.
    report.target = "/tmp/\xE6\x96\x87 \"quoted\"\\x.bin";
    // Full-width values catch a reader that goes through a double, which cannot hold 64-bit
    // integers exactly. A p50 above the p99 is accepted as well: the reader does not judge the
    // figures.
    report.cells[8] = Measured(StandardSuiteCells(false)[8], INT64_MAX, UINT64_MAX, UINT64_MAX, 1, UINT32_MAX);
    const std::string json = SuiteSummaryJson(report);
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
    // The reader takes a file line by line, so a summary must have its one line break at the very
    // end.
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
    // Searching backwards from position 0 can match at the start only, which makes this a test of
    // the prefix.
    EXPECT_EQ(json.rfind("{\"program\":\"velmora-cli\",\"kind\":\"suite\",", 0), 0u) << json;
    // The fixture holds 0 + 2 + 1 + 0 + 0 errors; with the 4294967295 of the last cell the total
    // is 4294967298, which no longer fits 32 bits.
    EXPECT_NE(json.find("\"errors\":4294967298}\n"), std::string::npos) << "the total of every cell's errors";
    SuiteReport read;
    std::string error;
    ASSERT_TRUE(ReadSuiteReport(json, &read, &error)) << error;
    ExpectSameReport(read, report);

    // Nothing told of the drive, nothing measured: nulls, read back as not told.
    SuiteReport empty = StartSuiteReport("velmora", "", true);
    // Zero is a setting, unlike the missing drive facts, and must come back as 0.
    empty.warmupSeconds = 0;
    const std::string emptyJson = SuiteSummaryJson(empty);
    EXPECT_NE(emptyJson.find("\"drive\":{\"model\":null,\"bus\":null,\"sizeBytes\":null}"), std::string::npos) << emptyJson;
    EXPECT_NE(emptyJson.find("\"p50\":null,\"p99\":null"), std::string::npos) << emptyJson;
    // Reads into the report already filled above, so leftover cells or drive facts from the first
    // read would show up as differences.
    ASSERT_TRUE(ReadSuiteReport(emptyJson, &read, &error)) << error;
    ExpectSameReport(read, empty);
}

TEST(ReadSuiteReport, TakesTheLastSummaryOfAFileOfReports) {
    RunReport run{};
    run.program = "velmora-cli";
    // Marks the run report as belonging to a suite cell; that alone must not make it pass for a
    // suite summary.
    run.suiteCell = "seq 1M 1x8 read";
    SuiteReport first = Fixture();
    SuiteReport second = Fixture();
    second.target = "/dev/sdz";
    second.cells[0].iops = 7;
    // A byte order mark, run reports and blank lines surround the two summaries, and a run report
    // follows the last one. The reader has to pass over all of these and still settle on the
    // second summary.
    const std::string text = "\xEF\xBB\xBF" + RunJson(run) + SuiteSummaryJson(first) + "\r\n  \n" + RunJson(run) +
                             SuiteSummaryJson(second) + RunJson(run) + "\n";
    SuiteReport read;
    std::string error;
    ASSERT_TRUE(ReadSuiteReport(text, &read, &error)) << error;
    EXPECT_EQ(read.target, "/dev/sdz");
    EXPECT_EQ(read.cells[0].iops, 7u);
    // The last line without its line end is a line all the same.
    const std::string unended = SuiteSummaryJson(first);
    // Drops just the final line break.
    ASSERT_TRUE(ReadSuiteReport(unended.substr(0, unended.size() - 1), &read, &error)) << error;
    EXPECT_EQ(read.target, first.target);
}

TEST(ReadSuiteReport, RefusesWhatDoesNotReadWithOneLineSayingWhy) {
    const std::string good = SuiteSummaryJson(Fixture());
    // Replaces the first match only, so an edit of a field that each cell has lands in the first
    // cell that matches. A search text that is not found fails the test instead of quietly leaving
    // a good report; EXPECT is used because ASSERT cannot return from a lambda with a result.
    const auto edited = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // One edit of the good summary. Cases that must also add a closing bracket, to remain valid
    // JSON, pass this result through edited again.
    const auto replaced = [&](const std::string& from, const std::string& to) { return edited(good, from, to); };
    RunReport run{};
    run.program = "velmora";
    // Each case gives the whole message, including which line, cell and field is at fault; lines,
    // cells and bytes count from 1. Valid JSON that is no suite summary is passed over, while a
    // line that is not JSON is refused even after a good summary. The range cases sit just outside
    // the limits, such as 9223372036854775808, one more than a signed 64-bit rate can hold. Deep
    // nesting is refused at the 65th bracket, well before the 100,000 given could exhaust the
    // stack.
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"empty", "", "it holds no suite report (no line whose \"kind\" is \"suite\")"},
        {"run reports only", RunJson(run) + RunJson(run), "it holds no suite report (no line whose \"kind\" is \"suite\")"},
        {"another kind", "{\"kind\":\"Suite\"}\n[1]\n\"suite\"\n",
         "it holds no suite report (no line whose \"kind\" is \"suite\")"},
        {"truncated", good.substr(0, good.find(",\"cells\"")), "line 1 is not JSON: the text ends inside an object (cut short?)"},
        {"truncated after a good one", good + good.substr(0, 45),
         "line 2 is not JSON: the text ends inside a string (cut short?)"},
        {"not JSON at all", "average: 1.9 GB\n", "line 1 is not JSON: unexpected 'a' at byte 1"},
        {"text in a number", replaced("\"timeSeconds\":5", "\"timeSeconds\":\"5\""),
         "the suite report on line 1 does not read: \"timeSeconds\" is a string, not a whole number from 0 to 4294967295"},
        {"a negative count", replaced("\"iops\":1945", "\"iops\":-1"),
         "the suite report on line 1 does not read: cell 1 (\"seq 1M 1x8 read\"): \"iops\" is the number -1, not a whole "
         "number from 0 to 18446744073709551615"},
        {"a huge number", replaced("\"iops\":1945", "\"iops\":184467440737095516150"),
         "the suite report on line 1 does not read: cell 1 (\"seq 1M 1x8 read\"): \"iops\" is the number "
         "184467440737095516150, not a whole number from 0 to 18446744073709551615"},
        {"a rate past 63 bits", replaced("\"averageBytesPerSecond\":2040109465", "\"averageBytesPerSecond\":9223372036854775808"),
         "the suite report on line 1 does not read: cell 1 (\"seq 1M 1x8 read\"): \"averageBytesPerSecond\" is the number "
         "9223372036854775808, not a whole number from 0 to 9223372036854775807"},
        {"a fraction", replaced("\"p50\":4100000", "\"p50\":4.1e6"),
         "the suite report on line 1 does not read: cell 1 (\"seq 1M 1x8 read\"): \"p50\" is the number 4.1e6, not a "
         "whole number from 0 to 18446744073709551615 or null"},
        {"a word for a flag", replaced("\"readOnly\":false", "\"readOnly\":\"no\""),
         "the suite report on line 1 does not read: \"readOnly\" is a string, not true or false"},
        {"a missing field", replaced("\"startedAt\":\"12/15/2026 1:02:03 AM\",", ""),
         "the suite report on line 1 does not read: \"startedAt\" is missing"},
        {"a null target", replaced("\"target\":\"/dev/shm/suite.bin\"", "\"target\":null"),
         "the suite report on line 1 does not read: \"target\" is null, not a string"},
        {"drive not an object", edited(replaced("\"drive\":{", "\"drive\":[{"), "},\"timeSeconds\"", "}],\"timeSeconds\""),
         "the suite report on line 1 does not read: \"drive\" is an array, not an object"},
        {"drive size as text", replaced("\"sizeBytes\":1000204886016", "\"sizeBytes\":\"1 TB\""),
         "the suite report on line 1 does not read: drive: \"sizeBytes\" is a string, not a whole number from 0 to "
         "18446744073709551615 or null"},
        {"cells not an array", edited(replaced("\"cells\":[", "\"cells\":{\"a\":["), "],\"errors\"", "]},\"errors\""),
         "the suite report on line 1 does not read: \"cells\" is an object, not an array"},
        {"a cell not an object", replaced("\"cells\":[", "\"cells\":[7,"),
         "the suite report on line 1 does not read: cell 1 is a number, not an object"},
        {"a mode of another test", replaced("\"mode\":\"read\"", "\"mode\":\"verify\""),
         "the suite report on line 1 does not read: cell 1 (\"seq 1M 1x8 read\"): \"mode\" is \"verify\", not \"read\" or \"write\""},
        {"a cell twice", replaced("\"cell\":\"seq 1M 1x8 write\"", "\"cell\":\"seq 1M 1x8 read\""),
         "the suite report on line 1 does not read: cell 2: the name \"seq 1M 1x8 read\" is given twice"},
        {"a mix past 100", replaced("\"mixReadPercent\":70", "\"mixReadPercent\":101"),
         "the suite report on line 1 does not read: cell 9 (\"rnd 4K 1x8 mix 70/30\"): \"mixReadPercent\" is the number "
         "101, not a whole number from 0 to 100"},
        {"deep nesting", std::string(100000, '[') + "\n",
         "line 1 is not JSON: arrays and objects nested deeper than 64 levels at byte 65"},
        {"the last summary is broken", good + replaced("\"cells\":[", "\"cellz\":["),
         "the suite report on line 2 does not read: \"cells\" is missing"},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that a refusal that had already changed the target would be
        // noticed.
        SuiteReport read = Fixture();
        read.target = "untouched";
        std::string error;
        EXPECT_FALSE(ReadSuiteReport(c.text, &read, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(read.target, "untouched") << c.name << ": a refused report changes nothing";
    }
}

TEST(SuiteExitCode, CleanWithErrorsOrNothingRan) {
    // The read-only list has four cells, so index 3 is its last.
    const std::vector<SuiteCell> cells = StandardSuiteCells(true);
    // Replaces the standard cells with just the given results; the code must depend on these
    // alone.
    const auto report = [&](std::initializer_list<SuiteCellResult> results) {
        SuiteReport suite = StartSuiteReport("velmora-cli", "x", true);
        suite.cells = results;
        return suite;
    };
    // Neither ran nor failed, like a cell behind the point where a suite ended.
    SuiteCellResult notRun{};
    notRun.cell = cells[3];
    SuiteCellResult failed = notRun;
    failed.failed = true;
    // Counts as having run, without errors, so stopping by hand does not by itself spoil the exit
    // code.
    SuiteCellResult stopped = Measured(cells[1], 1, 1, 1, 1, 0);
    stopped.stoppedByUser = true;
    // What matters is whether a cell ran at all. If none did, the suite could not run, even when
    // the reason is a failed first cell; once one has run, a failure or a counted error gives the
    // code for errors. Cells not run after that change nothing.
    const struct {
        const char* name;
        SuiteReport suite;
        int code;
    } cases[] = {
        {"all clean", report({Measured(cells[0], 1, 1, 1, 1, 0), Measured(cells[1], 1, 1, 1, 1, 0)}), ExitTestClean},
        {"stopped by the user, the rest not run", report({Measured(cells[0], 1, 1, 1, 1, 0), stopped, notRun}), ExitTestClean},
        {"a cell with errors", report({Measured(cells[0], 1, 1, 1, 1, 0), Measured(cells[1], 1, 1, 1, 1, 1)}),
         ExitTestHadErrors},
        {"a cell failed after one ran", report({Measured(cells[0], 1, 1, 1, 1, 0), failed, notRun}), ExitTestHadErrors},
        {"the first cell failed", report({failed, notRun, notRun}), ExitCannotRun},
        {"nothing ran", report({notRun, notRun}), ExitCannotRun},
        {"no cells", report({}), ExitCannotRun},
    };
    for (const auto& c : cases) EXPECT_EQ(SuiteExitCode(c.suite), c.code) << c.name;
}

}  // namespace

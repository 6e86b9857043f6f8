// velmora-cli's suite on its command line, and the test each of its cells becomes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/suite_run.h"
#include "log/suite_report.h"

namespace {

using Args = std::vector<std::string>;

// Rows that leave out the times expect 5 seconds and a warmup of 1. The third row puts options
// before the word suite and the target last, so order must not matter; the last row gives its
// values with = instead of as a word of their own.
TEST(SuiteOptions, TheSuiteTakesItsTargetConsentTimesLogJsonAndAnEarlierReport) {
    const struct {
        Args args;
        bool readOnly;
        bool destroyData;
        uint32_t seconds;
        uint32_t warmup;
    } cases[] = {
        {{"suite", "/dev/sdb", "--destroy-data"}, false, true, 5, 1},
        {{"suite", "/dev/sdb", "--read-only"}, true, false, 5, 1},
        {{"--read-only", "suite", "--time", "2", "/dev/sdb"}, true, false, 2, 1},
        {{"suite", "/dev/sdb", "--destroy-data", "--warmup", "0"}, false, true, 5, 0},
        {{"suite", "/dev/sdb", "--destroy-data", "--time=30", "--warmup=600"}, false, true, 30, 600},
    };
    for (const auto& c : cases) {
        const CliParse parse = ParseCliOptions(c.args);
        ASSERT_EQ(parse.outcome, CliParseOutcome::Run) << parse.error;
        const CliOptions& o = parse.options;
        EXPECT_TRUE(o.suite);
        EXPECT_EQ(o.modeWord, "suite");
        EXPECT_EQ(o.mode, TestModeNone) << "each cell is a test of its own";
        EXPECT_EQ(o.target, "/dev/sdb");
        EXPECT_EQ(o.readOnly, c.readOnly);
        EXPECT_EQ(o.destroyData, c.destroyData);
        EXPECT_EQ(o.seconds, c.seconds);
        EXPECT_EQ(o.warmupSeconds, c.warmup);
    }
    // --json takes no value: here it stands right before --compare, which must still be read as an
    // option with a file name of its own.
    const CliParse all = ParseCliOptions(
        {"suite", "t", "--read-only", "--log", "suite.log", "--json", "--compare", "earlier.json"});
    ASSERT_EQ(all.outcome, CliParseOutcome::Run) << all.error;
    EXPECT_EQ(all.options.logPath, "suite.log");
    EXPECT_TRUE(all.options.json);
    EXPECT_EQ(all.options.comparePath, "earlier.json");
}

// The whole message is compared, not just the outcome. In the rows for single options, consent is
// given as --read-only or --destroy-data, so the refusal can only come from the option the row is
// about. The bad times lie just outside their ranges, 0 where 1 is the least and 601 where 600 is
// the most. --compare as the last word lacks a value while --compare= has an empty one, and the
// two get different messages. The word suite is matched by case.
TEST(SuiteOptions, WhatTheSuiteSetsItselfOrWhatOnlyItTakesIsRefused) {
    const struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"suite", "t"},
         "suite writes to its target: add --destroy-data to run it, or --read-only for its read cells alone"},
        {{"suite", "t", "--time", "3", "--json"},
         "suite writes to its target: add --destroy-data to run it, or --read-only for its read cells alone"},
        {{"suite", "t", "--read-only", "--destroy-data"}, "--read-only and --destroy-data exclude each other"},
        {{"suite"}, "missing the target: a file or a block device"},
        {{"suite", "t", "--read-only", "--block", "64K"}, "suite sets each cell's test itself: --block does not apply"},
        {{"suite", "t", "--read-only", "--streams", "2"}, "suite sets each cell's test itself: --streams does not apply"},
        {{"suite", "t", "--read-only", "--depth", "4"}, "suite sets each cell's test itself: --depth does not apply"},
        {{"suite", "t", "--destroy-data", "--mix", "70"}, "suite sets each cell's test itself: --mix does not apply"},
        {{"suite", "t", "--read-only", "--random"}, "suite sets each cell's test itself: --random does not apply"},
        {{"suite", "t", "--read-only", "--burst"}, "suite sets each cell's test itself: --burst does not apply"},
        {{"suite", "t", "--read-only", "--offset", "0"}, "suite sets each cell's test itself: --offset does not apply"},
        {{"suite", "t", "--destroy-data", "--zeros"}, "suite sets each cell's test itself: --zeros does not apply"},
        {{"suite", "t", "--read-only", "--seed", "1"}, "suite sets each cell's test itself: --seed does not apply"},
        {{"suite", "t", "--read-only", "--rate-svg", "x.svg"},
         "suite sets each cell's test itself: --rate-svg does not apply"},
        {{"suite", "t", "--read-only", "--no-latency"},
         "suite sets each cell's test itself: --no-latency does not apply"},
        {{"suite", "t", "--read-only", "--time", "0"},
         "--time must be a whole number of seconds from 1 to 2145600, got \"0\""},
        {{"suite", "t", "--read-only", "--warmup", "601"},
         "--warmup must be a whole number of seconds from 0 to 600, got \"601\""},
        {{"suite", "t", "--read-only", "--compare"}, "--compare needs a value"},
        {{"suite", "t", "--read-only", "--compare="}, "--compare needs a file name"},
        {{"suite", "t", "--read-only=yes"}, "--read-only takes no value"},
        {{"read", "t", "--read-only"}, "--read-only applies to suite only"},
        {{"write", "t", "--destroy-data", "--compare", "a.json"}, "--compare applies to suite only"},
        {{"SUITE", "t"}, "unknown test \"SUITE\": expected read, write, write-read, verify, check or suite"},
    };
    for (const auto& c : cases) {
        const CliParse parse = ParseCliOptions(c.args);
        EXPECT_EQ(parse.outcome, CliParseOutcome::Error) << c.error;
        EXPECT_EQ(parse.error, c.error);
    }
}

// Takes the full list of cells, reads and writes, through SuiteCellOptions. What a cell describes
// must come from the cell, and the target, times, log, JSON and consent from the suite's command
// line. The times 7 and 2 differ from the defaults 5 and 1, so a cell that fell back to those
// would show.
TEST(SuiteOptions, EachCellRunsAsATestWithItsOwnSettingsAndTheSuitesTimes) {
    CliOptions suite = ParseCliOptions({"suite", "/dev/sdb", "--destroy-data", "--time", "7", "--warmup", "2",
                                        "--log", "l.txt", "--json"})
                           .options;
    for (const SuiteCell& cell : StandardSuiteCells(false)) {
        SCOPED_TRACE(cell.name);
        const CliOptions o = SuiteCellOptions(suite, cell);
        EXPECT_EQ(o.mode, cell.mode);
        EXPECT_EQ(o.modeWord, cell.mode == Read ? "read" : "write");
        EXPECT_EQ(o.target, "/dev/sdb");
        EXPECT_EQ(o.blockSize, cell.blockSize);
        // An ASSERT, because the next line indexes the table with this value.
        ASSERT_GE(o.blockSizeIndex, 1) << "a fixed size of the table";
        EXPECT_EQ(blockSizeChoices[o.blockSizeIndex].bytes, cell.blockSize);
        EXPECT_EQ(o.streamCount, cell.streams);
        EXPECT_EQ(o.depth, cell.depth);
        EXPECT_EQ(o.random, cell.random);
        EXPECT_EQ(o.mixReadPercent, cell.mixReadPercent);
        EXPECT_EQ(o.seconds, 7u);
        EXPECT_EQ(o.warmupSeconds, 2u);
        // From here to seedGiven: options the suite refuses on its command line, so a cell must
        // have them off.
        EXPECT_EQ(o.startPercent, 0u);
        EXPECT_FALSE(o.burst);
        EXPECT_FALSE(o.zeros);
        EXPECT_FALSE(o.seedGiven);
        // A cell is a plain test; with this still set it would count as a suite again.
        EXPECT_FALSE(o.suite);
        EXPECT_EQ(o.logPath, "l.txt");
        EXPECT_TRUE(o.json);
        EXPECT_TRUE(o.destroyData);
    }
    // A read-only suite never lends its cells consent to write.
    suite.readOnly = true;
    // destroyData is still true from the parse above, a pair with readOnly that the command line
    // itself refuses. So the false has to come from SuiteCellOptions looking at readOnly.
    for (const SuiteCell& cell : StandardSuiteCells(true)) EXPECT_FALSE(SuiteCellOptions(suite, cell).destroyData);
    // The index counts from 0 and the line from 1, so index 2 prints as cell 3.
    EXPECT_EQ(SuiteCellLine(2, 9, StandardSuiteCells(false)[2]), "cell 3 of 9: seq 1M 1x1 read");
}

// Index 2 of the read-only list is the random 4K read at depth 32, while the same index in the
// full list is a sequential 1M read: an index means nothing without its list.
TEST(SuiteOptions, ACellsRunReportNamesItsCell) {
    const CliOptions suite = ParseCliOptions({"suite", "/dev/sdb", "--read-only"}).options;
    const SuiteCell cell = StandardSuiteCells(true)[2];
    const CliOptions options = SuiteCellOptions(suite, cell);
    CliRunRecord record;
    // One slot of half a second: 1000 requests of 4 KB each make the 4000 KB.
    record.slotKilobytes = {4000};
    record.slotRequests = {1000};
    record.slotMilliseconds = {500};
    const RunReport report = SuiteCellRunReport(options, cell, record);
    EXPECT_EQ(report.suiteCell, "rnd 4K 1x32 read");
    EXPECT_EQ(report.mode, "read");
    EXPECT_TRUE(report.random);
    EXPECT_EQ(report.depth, 32u);
    // 1000 requests in 500 ms are 2000 a second; a rate taken per slot instead of per second would
    // give 1000.
    EXPECT_EQ(SuiteCellResultFromRun(cell, report).iops, 2000u);
}

}  // namespace

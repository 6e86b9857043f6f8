/*
 * Checks the rules that carry a benchmark suite from cell to cell, without a window or a disk. A
 * cell is first turned into the settings of one test, with its seconds taken from the duration
 * box. When that test ends, EndSuiteCell stores the outcome in the report and returns the index of
 * the next cell, or the number of cells when the suite is over. SuiteExitCode then reads the
 * result from the finished report. The run figures are made up by RunWith.
 */
#include "ui/suite_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each cell's test as the worker is given it: what the cell names, and nothing of the
// window's own settings (position, burst, zeros) or of another cell.
TEST(SuiteCellTestSettings, EveryCellRunsWhatItsNameSays) {
    struct Case {
        const char* name;
        TestMode mode;
        bool random;
        uint32_t blockSize;
        int32_t blockSizeIndex;
        uint32_t depth;
        uint32_t mix;
    };
    const Case cases[] = {
        {"seq 1M 1x8 read", Read, false, 1048576, 11, 8, 0},    {"seq 1M 1x8 write", Write, false, 1048576, 11, 8, 0},
        {"seq 1M 1x1 read", Read, false, 1048576, 11, 1, 0},    {"seq 1M 1x1 write", Write, false, 1048576, 11, 1, 0},
        {"rnd 4K 1x32 read", Read, true, 4096, 3, 32, 0},       {"rnd 4K 1x32 write", Write, true, 4096, 3, 32, 0},
        {"rnd 4K 1x1 read", Read, true, 4096, 3, 1, 0},         {"rnd 4K 1x1 write", Write, true, 4096, 3, 1, 0},
        {"rnd 4K 1x8 mix 70/30", Write, true, 4096, 3, 8, 70},
    };
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(cells.size(), std::size(cases));
    for (size_t i = 0; i < cells.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(cells[i].name, c.name);
        // 7 seconds of measuring and 2 of warm-up, expected below as 7000 and 2000 ms.
        const TestSettings s = SuiteCellTestSettings(cells[i], 7, 2);
        EXPECT_EQ(s.mode, c.mode) << c.name;
        EXPECT_EQ(s.random, c.random) << c.name;
        EXPECT_EQ(s.blockSize, c.blockSize) << c.name;
        EXPECT_EQ(s.blockSizeIndex, c.blockSizeIndex) << c.name << ": a fixed size, never Auto";
        // Ties the index to the size: a row added to blockSizeChoices ahead of these would shift
        // the indexes and show up here.
        EXPECT_EQ(blockSizeChoices[s.blockSizeIndex].bytes, c.blockSize) << c.name;
        EXPECT_EQ(s.streamCount, 1u) << c.name;
        EXPECT_EQ(s.depth, c.depth) << c.name;
        EXPECT_EQ(s.mixReadPercent, c.mix) << c.name;
        EXPECT_EQ(s.durationMs, 7000u) << c.name;
        EXPECT_EQ(s.warmupMs, 2000u) << c.name;
        EXPECT_EQ(s.startPercent, 0u) << c.name;
        EXPECT_FALSE(s.burst) << c.name;
        EXPECT_FALSE(s.zeros) << c.name;
    }
}

// Milliseconds are cut down to whole seconds, so 90500 gives 90. 500 would give 0 and is raised to
// 1, while zero and negative values mean that no duration was set and take the default.
TEST(SuiteSecondsFromDuration, TheDurationBoxGivesWholeSecondsPerCell) {
    EXPECT_EQ(SuiteSecondsFromDuration(0), SuiteDefaultSeconds) << "an empty box";
    EXPECT_EQ(SuiteSecondsFromDuration(-5), SuiteDefaultSeconds);
    EXPECT_EQ(SuiteSecondsFromDuration(1000), 1u);
    EXPECT_EQ(SuiteSecondsFromDuration(500), 1u) << "never a cell of no time";
    EXPECT_EQ(SuiteSecondsFromDuration(90500), 90u);
}

// Both slots together hold 200 requests in 1000 ms, which is where the 200 IOPS expected of a
// finished cell come from.
RunReport RunWith(int64_t averageBytesPerSecond, uint32_t errors, bool stoppedByUser) {
    RunReport run{};
    run.averageBytesPerSecond = averageBytesPerSecond;
    run.errors = errors;
    run.stoppedByUser = stoppedByUser;
    run.slotRequests = {100, 100};
    run.slotMilliseconds = {500, 500};
    return run;
}

TEST(EndSuiteCell, AFinishedCellGoesOnToTheNextUntilTheLast) {
    SuiteReport report = StartSuiteReport("velmora", "t.bin", true);
    const size_t count = report.cells.size();
    ASSERT_EQ(count, 4u);
    for (size_t i = 0; i < count; ++i) {
        // Each cell gets a rate of its own, 1000 to 4000, so figures stored in the wrong cell
        // would be noticed. The calls return 1, 2, 3 and then 4, the number of cells.
        const size_t next = EndSuiteCell(&report, i, CellEnd::Finished, RunWith(1000 * (i + 1), 0, false));
        EXPECT_EQ(next, i + 1 == count ? count : i + 1);
    }
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(report.cells[i].ran);
        EXPECT_FALSE(report.cells[i].failed);
        EXPECT_EQ(report.cells[i].averageBytesPerSecond, static_cast<int64_t>(1000 * (i + 1)));
        EXPECT_EQ(report.cells[i].iops, 200u);
        EXPECT_EQ(report.cells[i].cell.name, StandardSuiteCells(true)[i].name) << "each cell keeps its own name";
    }
    EXPECT_EQ(SuiteExitCode(report), 0);
}

TEST(EndSuiteCell, AStopEndsTheSuiteWithTheStoppedCellsFiguresAndTheRestNotRun) {
    SuiteReport report = StartSuiteReport("velmora", "t.bin", false);
    ASSERT_EQ(EndSuiteCell(&report, 0, CellEnd::Finished, RunWith(5000, 0, false)), 1u);
    // The run report says false for stoppedByUser while the cell's end says StoppedByUser: the end
    // decides. The number of cells comes back although seven cells have not run.
    EXPECT_EQ(EndSuiteCell(&report, 1, CellEnd::StoppedByUser, RunWith(3000, 0, false)), report.cells.size());
    EXPECT_TRUE(report.cells[1].ran);
    EXPECT_TRUE(report.cells[1].stoppedByUser) << "the window's stop, whatever the run report says";
    EXPECT_EQ(report.cells[1].averageBytesPerSecond, 3000);
    for (size_t i = 2; i < report.cells.size(); ++i) EXPECT_FALSE(report.cells[i].ran) << i;
    EXPECT_EQ(SuiteExitCode(report), 0) << "a user's stop is no error";
}

TEST(EndSuiteCell, AFailureEndsTheSuiteAndKeepsNoFiguresOfTheFailedCell) {
    SuiteReport first = StartSuiteReport("velmora", "t.bin", false);
    // The run carries a rate and 2 errors, so the zeros below show that a failed cell's figures
    // are dropped and not merely absent.
    EXPECT_EQ(EndSuiteCell(&first, 0, CellEnd::Failed, RunWith(5000, 2, false)), first.cells.size());
    EXPECT_TRUE(first.cells[0].failed);
    EXPECT_EQ(first.cells[0].averageBytesPerSecond, 0);
    EXPECT_EQ(first.cells[0].errors, 0u);
    EXPECT_FALSE(first.cells[1].ran);
    EXPECT_EQ(SuiteExitCode(first), 1) << "nothing was measured: the suite could not run";

    SuiteReport later = StartSuiteReport("velmora", "t.bin", false);
    ASSERT_EQ(EndSuiteCell(&later, 0, CellEnd::Finished, RunWith(5000, 0, false)), 1u);
    EXPECT_EQ(EndSuiteCell(&later, 1, CellEnd::Failed, RunWith(0, 0, false)), later.cells.size());
    // The exit code depends on whether a cell was measured before the failure: 1 when the first
    // one fails, 3 when an earlier one finished.
    EXPECT_EQ(SuiteExitCode(later), 3) << "a cell that failed after one ran";

    // A cell out of range changes nothing and ends the suite.
    SuiteReport report = StartSuiteReport("velmora", "t.bin", true);
    // This suite has four cells, so index 9 lies past the end; the number of cells comes back,
    // which a caller reads as the end of the suite.
    EXPECT_EQ(EndSuiteCell(&report, 9, CellEnd::Finished, RunWith(1, 0, false)), report.cells.size());
    for (const SuiteCellResult& cell : report.cells) EXPECT_FALSE(cell.ran);
}

}  // namespace

/*
 * Pins the list of cells that StandardSuiteCells returns, in full and with its read-only flag set.
 * The full list is checked row by row against a fixed table; the read-only list is checked against
 * the full one filtered by mode, so the two cannot drift apart in names or order.
 */
#include "core/suite_cells.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SuiteCells, TheStandardListInItsOrderWithEverySetting) {
    const struct {
        const char* name;
        TestMode mode;
        bool random;
        uint32_t blockSize;
        uint32_t depth;
        uint32_t mixReadPercent;
    } expected[] = {
        {"seq 1M 1x8 read", Read, false, 1048576, 8, 0},    {"seq 1M 1x8 write", Write, false, 1048576, 8, 0},
        {"seq 1M 1x1 read", Read, false, 1048576, 1, 0},    {"seq 1M 1x1 write", Write, false, 1048576, 1, 0},
        {"rnd 4K 1x32 read", Read, true, 4096, 32, 0},      {"rnd 4K 1x32 write", Write, true, 4096, 32, 0},
        {"rnd 4K 1x1 read", Read, true, 4096, 1, 0},        {"rnd 4K 1x1 write", Write, true, 4096, 1, 0},
        {"rnd 4K 1x8 mix 70/30", Write, true, 4096, 8, 70},
    };
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // Stops here on a length mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(cells[i].name, expected[i].name);
        EXPECT_EQ(cells[i].mode, expected[i].mode);
        EXPECT_EQ(cells[i].random, expected[i].random);
        EXPECT_EQ(cells[i].blockSize, expected[i].blockSize);
        EXPECT_EQ(cells[i].streams, 1u);
        EXPECT_EQ(cells[i].depth, expected[i].depth);
        EXPECT_EQ(cells[i].mixReadPercent, expected[i].mixReadPercent);
    }
}

TEST(SuiteCells, NamesAreUniqueAsciiAndNameTheirStreamsAndDepth) {
    std::set<std::string> names;
    for (const SuiteCell& cell : StandardSuiteCells(false)) {
        // insert gives false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(cell.name).second) << cell.name;
        for (const char c : cell.name) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << cell.name;
        // For one stream at depth 32 this is " 1x32 "; the spaces keep depth 3 from matching a
        // name that says 1x32.
        const std::string shape = " " + std::to_string(cell.streams) + "x" + std::to_string(cell.depth) + " ";
        EXPECT_NE(cell.name.find(shape), std::string::npos) << cell.name;
        EXPECT_LE(cell.depth, MaxDepth);
    }
}

TEST(SuiteCells, ReadOnlyKeepsTheReadCellsInTheSameOrderAndNothingThatWrites) {
    std::vector<std::string> expected;
    for (const SuiteCell& cell : StandardSuiteCells(false)) {
        if (cell.mode == Read) expected.push_back(cell.name);
    }
    std::vector<std::string> names;
    for (const SuiteCell& cell : StandardSuiteCells(true)) {
        EXPECT_EQ(cell.mode, Read) << cell.name;
        // A mix counts as writing: the 70/30 row has mode Write, so it must not turn up here.
        EXPECT_EQ(cell.mixReadPercent, 0u) << cell.name;
        names.push_back(cell.name);
    }
    EXPECT_EQ(names, expected);
    // Two empty lists would also compare equal, so the count is pinned too.
    EXPECT_EQ(names.size(), 4u);
}

}  // namespace

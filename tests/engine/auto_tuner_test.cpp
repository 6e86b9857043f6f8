#include "engine/auto_tuner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

constexpr uint32_t U = Unmeasured;

struct TunerCase {
    const char* name;
    uint32_t row;
    std::map<uint32_t, uint32_t> averages;  // rows not named are unmeasured
    uint32_t slotKilobytes;
    uint32_t expectedRow;
    uint32_t expectedAverage;  // of the starting row after the slot
};

class AutoTunerRulesTest : public testing::TestWithParam<TunerCase> {};

TEST_P(AutoTunerRulesTest, ChoosesTheNextRow) {
    const TunerCase& c = GetParam();
    AutoTuner tuner{};
    for (uint32_t& a : tuner.averages) a = U;
    for (const auto& [row, average] : c.averages) tuner.averages[row] = average;
    tuner.row = c.row;
    EXPECT_EQ(TuneBlockSize(tuner, c.slotKilobytes, blockSizeChoices[c.row].bytes), c.expectedRow);
    EXPECT_EQ(tuner.row, c.expectedRow);
    EXPECT_EQ(tuner.averages[c.row], c.expectedAverage);
}

// Row 7 is 64 KB: 10,000 KB a slot are 156 blocks, between the two block limits.
INSTANTIATE_TEST_SUITE_P(
    Rules, AutoTunerRulesTest,
    testing::Values(
        // 1: the smaller size was more than 1 % faster.
        TunerCase{"SmallerFaster", 7, {{6, 10200}, {8, 20000}}, 10000, 6, 10000},
        TunerCase{"SmallerExactlyOnePercentFaster", 7, {{6, 10100}, {8, 5000}}, 10000, 6, 10000},
        TunerCase{"SmallerUnderOnePercentFaster", 7, {{6, 10099}, {8, 5000}}, 10000, 7, 10000},
        // 2: the larger size was more than 75 % as fast.
        TunerCase{"LargerNearlyAsFast", 7, {{6, 9000}, {8, 7600}}, 10000, 8, 10000},
        TunerCase{"LargerOnlyThreeQuarters", 7, {{6, 9000}, {8, 7500}}, 10000, 7, 10000},
        // 3 and 4: try an unmeasured neighbour, the smaller one first.
        TunerCase{"TrySmaller", 7, {{8, 1000}}, 10000, 6, 10000},
        TunerCase{"TryLarger", 7, {{6, 9000}}, 10000, 8, 10000},
        TunerCase{"TryBothPrefersSmaller", 7, {}, 10000, 6, 10000},
        // The running average: (old + new) / 2, which decides the ratios.
        TunerCase{"AverageDecides", 7, {{7, 20000}, {6, 14200}, {8, 9000}}, 8000, 6, 14000},
        TunerCase{"AverageDecidesToStay", 7, {{7, 20000}, {6, 14000}, {8, 9000}}, 8000, 7, 14000},
        // 50,000 blocks or more a slot: never smaller. 1 KB rows: 60,000 KB = 60,000 blocks.
        TunerCase{"ManyBlocksNeverSmaller", 1, {}, 60000, 2, 60000},
        TunerCase{"ManyBlocksNoSmallerRow", 3, {{2, 90000}}, 240000, 4, 240000},
        // 50 blocks or fewer: never larger. 16 MB blocks: 800 MB = 50 blocks.
        TunerCase{"FewBlocksNeverLarger", 14, {{13, 1000}}, 50 * 8192, 14, 50 * 8192},
        TunerCase{"FewBlocksStillSmaller", 14, {}, 50 * 8192, 13, 50 * 8192},
        // The table's ends.
        TunerCase{"NeverBelowRowOne", 1, {}, 100, 2, 100},
        TunerCase{"NeverAboveRowFifteen", 15, {}, 100000000, 14, 100000000},
        TunerCase{"TopWithManyBlocksStays", 15, {{14, 10}}, 16384u * 60000u / 16384u * 16384u, 15,
                  16384u * 60000u / 16384u * 16384u},
        TunerCase{"StaysWhenNothingApplies", 7, {{6, 9000}, {8, 5000}}, 10000, 7, 10000}),
    [](const testing::TestParamInfo<TunerCase>& info) { return info.param.name; });

TEST(ResetAutoTuner, ForgetsRatesAndStandsOnTheSizesRow) {
    AutoTuner tuner{};
    tuner.row = 3;
    tuner.averages[5] = 77;
    ResetAutoTuner(tuner, 1 << 20);
    EXPECT_EQ(tuner.row, 11u);
    for (uint32_t a : tuner.averages) EXPECT_EQ(a, U);
    ResetAutoTuner(tuner, 12345);  // not a table size: the row stays
    EXPECT_EQ(tuner.row, 11u);
}

// Whatever the rates, the tuner stays within rows 1 to 15 and moves at most one row a slot.
TEST(AutoTuner, NeverLeavesTheTableNorSkipsARow) {
    srand(12345);
    AutoTuner tuner{};
    ResetAutoTuner(tuner, 65536);
    for (int slot = 0; slot < 100000; ++slot) {
        const uint32_t before = tuner.row;
        const uint32_t kilobytes = 1 + static_cast<uint32_t>(rand()) % 2000000;
        const uint32_t after = TuneBlockSize(tuner, kilobytes, blockSizeChoices[before].bytes);
        ASSERT_GE(after, 1u);
        ASSERT_LE(after, 15u);
        ASSERT_LE(after > before ? after - before : before - after, 1u);
        if (slot % 1000 == 0) ResetAutoTuner(tuner, blockSizeChoices[tuner.row].bytes);
    }
}

}  // namespace

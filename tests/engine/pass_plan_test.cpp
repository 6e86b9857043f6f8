#include "engine/pass_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct PlanCase {
    const char* name;
    int64_t currentOffset;
    int64_t targetSize;
    uint32_t blockSize;
    uint32_t streams;
    std::vector<PlannedRequest> expected;
    uint32_t expectedAdvance;
};

class PlanPassTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanPassTest, SplitsTheSpanIntoOneBlockPerStream) {
    const PlanCase& c = GetParam();
    const PassPlan plan = PlanPass(c.currentOffset, c.targetSize, c.blockSize, c.streams);
    ASSERT_EQ(plan.requestCount, c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(plan.requests[i].offset, c.expected[i].offset) << i;
        EXPECT_EQ(plan.requests[i].length, c.expected[i].length) << i;
    }
    EXPECT_EQ(plan.advance, c.expectedAdvance);
}

constexpr uint32_t K64 = 65536;

INSTANTIATE_TEST_SUITE_P(
    Spans, PlanPassTest,
    testing::Values(
        PlanCase{"Inside", 1000 * 512, 1 << 30, K64, 4,
                 {{512000, K64}, {512000 + K64, K64}, {512000 + 2 * K64, K64}, {512000 + 3 * K64, K64}}, 4 * K64},
        // Ends exactly at the end of the target: full lengths.
        PlanCase{"EndsAtTheEnd", 0, 2 * K64, K64, 2, {{0, K64}, {K64, K64}}, 2 * K64},
        // Crosses the end of a target whose size is not a multiple of 512: cut to whole units.
        PlanCase{"CrossesAnAwkwardEnd", 0, K64 + 1000, K64, 2, {{0, K64}, {K64, 512}}, K64 + 512},
        // Streams whose blocks start at or past the end issue nothing.
        PlanCase{"LaterStreamsPastTheEnd", 0, K64 + 4096, K64, 4, {{0, K64}, {K64, 4096}}, K64 + 4096},
        PlanCase{"BlockStartsAtTheEnd", 0, K64, K64, 3, {{0, K64}}, K64},
        // Less than 512 bytes before the end: nothing is requested.
        PlanCase{"TailShorterThanAUnit", K64, K64 + 300, K64, 1, {}, 0},
        PlanCase{"UnknownSize", 0, 0, K64, 4, {}, 0},
        PlanCase{"StartBeyondTheEnd", 2 * K64, K64, K64, 2, {}, 0}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

// The block size a test's requests saw: PlanPass's longest request over a cycle of the
// target, on targets smaller and larger than one block.
TEST(LongestRequest, IsThePlansLongestRequestOverTheTarget) {
    const struct {
        uint32_t blockSize;
        int64_t targetSize;
        uint32_t expected;
    } cases[] = {
        {1 << 20, 4096, 4096},       {1 << 20, 4096 + 700, 4608}, {4096, 512, 512},
        {4096, 1000, 512},           {K64, K64, K64},             {K64, 3 * K64 + 4096, K64},
        {1 << 20, (1 << 20) - 1, (1 << 20) - 512},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongestRequest(c.blockSize, c.targetSize), c.expected) << c.blockSize << " " << c.targetSize;
        uint32_t longest = 0;
        for (int64_t offset = 0; offset < c.targetSize;) {
            const PassPlan plan = PlanPass(offset, c.targetSize, c.blockSize, 1);
            if (plan.requestCount == 0) break;
            longest = plan.requests[0].length > longest ? plan.requests[0].length : longest;
            offset += plan.advance;
        }
        EXPECT_EQ(longest, c.expected) << c.blockSize << " " << c.targetSize;
    }
}

struct NextCase {
    int64_t currentOffset;
    uint32_t advance;
    int64_t targetSize;
    int64_t expected;
};

TEST(NextPassOffset, MovesOnAndStartsOverAtTheEnd) {
    const NextCase cases[] = {
        {0, 4096, 1 << 20, 4096},
        {(1 << 20) - 4096, 4096, 1 << 20, 0},        // reached the end exactly
        {1000, 4096, 1 << 20, 5096},                   // from an unaligned start position
        {0, 4096, 4096 + 511, 0},                      // less than a unit left
        {0, 4096, 4096 + 512, 4096},                   // a whole unit left
        {8192, 0, 8192 + 300, 0},                      // nothing moved because nothing fits
        {0, 0, 0, 0},                                  // size unknown
    };
    for (const NextCase& c : cases) {
        EXPECT_EQ(NextPassOffset(c.currentOffset, c.advance, c.targetSize), c.expected)
            << c.currentOffset << " + " << c.advance << " of " << c.targetSize;
    }
}

struct StartCase {
    uint32_t percent;
    int64_t targetSize;
    uint32_t sectorSize;
    int64_t expected;
};

TEST(StartOffset, IsThePercentageCutToWholeSectors) {
    const StartCase cases[] = {
        {50, 1000000000, 512, 499999744},
        {50, 1000000000, 4096, 499998720},
        {0, 1000000000, 512, 0},
        {99, 1000, 512, 512},
        {33, 0, 512, 0},
        {10, int64_t{4} << 40, 512, (int64_t{4} << 40) / 10 / 512 * 512},
        // Percentages past the last one start at 99 %, and no product leaves 64 bits.
        {150, 1000000000, 512, 989999616},
        {0xFFFFFFFFu, 1000000000, 512, 989999616},
        {99, INT64_MAX, 512, 9131138316486227968},
        {99, int64_t{100} << 50, 4096, int64_t{99} << 50},
    };
    for (const StartCase& c : cases) {
        EXPECT_EQ(StartOffset(c.percent, c.targetSize, c.sectorSize), c.expected)
            << c.percent << "% of " << c.targetSize << " at " << c.sectorSize;
    }
}

TEST(PositionPercent, IsTruncatedAndZeroForAnUnknownSize) {
    EXPECT_EQ(PositionPercent(499999744, 1000000000), 49);
    EXPECT_EQ(PositionPercent(0, 1000), 0);
    EXPECT_EQ(PositionPercent(999, 1000), 99);
    EXPECT_EQ(PositionPercent(12345, 0), 0);
}

// Unbuffered transfers need every offset and length in whole units; Wine does not enforce
// it, so it is proven here. Each cycle from the start position must also cover the target
// up to its last whole unit without gaps, then come back to 0.
TEST(PassAlignment, EveryRequestIsInWholeUnitsAndACycleCoversTheTarget) {
    const int64_t sizes[] = {1000003, (1 << 20) + 300, 512 * 3 + 1, 17 * 65536, 4096 * 1000 + 4095};
    const uint32_t blockSizes[] = {1024, 65536, 1 << 20};
    const uint32_t streamCounts[] = {1, 4, 16};
    const uint32_t sectorSizes[] = {512, 4096};
    const uint32_t percents[] = {0, 33, 99};
    for (int64_t size : sizes) {
        for (uint32_t block : blockSizes) {
            for (uint32_t streams : streamCounts) {
                for (uint32_t sector : sectorSizes) {
                    for (uint32_t percent : percents) {
                        SCOPED_TRACE(testing::Message() << "size " << size << " block " << block << " streams "
                                                        << streams << " sector " << sector << " start " << percent);
                        const int64_t start = StartOffset(percent, size, sector);
                        ASSERT_EQ(start % sector, 0);
                        const int64_t lastUnit = size - size % 512;
                        int64_t offset = start;
                        int64_t covered = start;  // everything below has been transferred since the start
                        bool wrapped = false;
                        for (int pass = 0; pass < 100000 && !wrapped; ++pass) {
                            const PassPlan plan = PlanPass(offset, size, block, streams);
                            for (uint32_t i = 0; i < plan.requestCount; ++i) {
                                const PlannedRequest& r = plan.requests[i];
                                ASSERT_EQ(r.offset % 512, 0);
                                ASSERT_EQ(r.length % 512, 0u);
                                ASSERT_GT(r.length, 0u);
                                ASSERT_LE(r.offset + r.length, size);
                                ASSERT_EQ(r.offset, covered);
                                covered += r.length;
                            }
                            offset = NextPassOffset(offset, plan.advance, size);
                            ASSERT_EQ(offset % 512, 0);
                            wrapped = offset == 0;
                        }
                        ASSERT_TRUE(wrapped);
                        EXPECT_EQ(covered, start < lastUnit ? lastUnit : start);
                    }
                }
            }
        }
    }
}

}  // namespace

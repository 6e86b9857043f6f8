#include "core/random_offsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

namespace {

std::vector<uint64_t> FirstValues(uint64_t seed, size_t count) {
    RandomSequence sequence = SeedRandomSequence(seed);
    std::vector<uint64_t> values;
    for (size_t i = 0; i < count; ++i) values.push_back(NextRandom(sequence));
    return values;
}

// The generator's own published test values: a change of the stream shows here first.
TEST(RandomOffsetGenerator, StreamIsXoshiro256StarStar) {
    RandomSequence sequence{{1, 2, 3, 4}};
    EXPECT_EQ(NextRandom(sequence), 11520u);
    EXPECT_EQ(NextRandom(sequence), 0u);
    EXPECT_EQ(NextRandom(sequence), 1509978240u);
    EXPECT_EQ(NextRandom(sequence), 1215971899390074240u);
}

// Pinned so that a seed written in a result keeps meaning the same offsets on every
// platform and in every later version.
TEST(RandomOffsetGenerator, FixedSeedsGiveTheirPinnedValues) {
    EXPECT_EQ(FirstValues(0, 3), (std::vector<uint64_t>{0x99EC5F36CB75F2B4u, 0xBF6E1F784956452Au, 0x1A5F849D4933E6E0u}));
    EXPECT_EQ(FirstValues(20240611, 3),
              (std::vector<uint64_t>{0x38A5A8BD217CDBA8u, 0x46E131B551146970u, 0xFEFC73ED31D5155Cu}));

    RandomOffsets offsets = StartRandomOffsets(42, 1 << 20, int64_t{1} << 30, 4096);
    const int64_t expected[] = {91004928, 407576576, 730525696, 992956416, 1064947712};
    for (int64_t offset : expected) EXPECT_EQ(NextRandomOffset(offsets), offset);
}

TEST(RandomOffsetGenerator, SameSeedRepeatsAndOtherSeedsDiffer) {
    const uint64_t seeds[] = {0, 1, 2, 42, 0x8000000000000000u, UINT64_MAX};
    std::set<std::vector<uint64_t>> seen;
    for (uint64_t seed : seeds) {
        const std::vector<uint64_t> first = FirstValues(seed, 1000);
        EXPECT_EQ(FirstValues(seed, 1000), first) << seed;
        EXPECT_TRUE(seen.insert(std::vector<uint64_t>(first.begin(), first.begin() + 4)).second) << seed;

        RandomOffsets a = StartRandomOffsets(seed, 0, int64_t{1} << 40, 65536);
        RandomOffsets b = StartRandomOffsets(seed, 0, int64_t{1} << 40, 65536);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(NextRandomOffset(a), NextRandomOffset(b)) << seed << " draw " << i;
    }
}

// With x % bound, a bound of two thirds of 2^64 would give the lower half of the range
// two chances in three; without bias it gets half of the draws.
TEST(RandomOffsetGenerator, DrawsBelowABoundWithoutModuloBias) {
    const uint64_t bound = 0xAAAAAAAAAAAAAAABu;
    RandomSequence sequence = SeedRandomSequence(9);
    int lowerHalf = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const uint64_t value = NextRandomBelow(sequence, bound);
        ASSERT_LT(value, bound);
        if (value < bound / 2) ++lowerHalf;
    }
    EXPECT_GT(lowerHalf, draws * 47 / 100);
    EXPECT_LT(lowerHalf, draws * 53 / 100);
}

TEST(RandomOffsetGenerator, BoundsOfZeroAndOneGiveZero) {
    RandomSequence sequence = SeedRandomSequence(5);
    RandomSequence untouched = sequence;
    EXPECT_EQ(NextRandomBelow(sequence, 0), 0u);
    EXPECT_EQ(NextRandom(sequence), NextRandom(untouched));  // nothing was drawn
    for (int i = 0; i < 100; ++i) EXPECT_EQ(NextRandomBelow(sequence, 1), 0u);
}

struct RangeCase {
    const char* name;
    int64_t targetSize;
    int64_t start;
    uint32_t blockSize;
    uint64_t expectedBlockCount;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class RandomOffsetsRangeTest : public testing::TestWithParam<RangeCase> {};

constexpr int64_t MiB = 1 << 20;

TEST_P(RandomOffsetsRangeTest, EveryOffsetIsAlignedWithItsBlockInsideTheTarget) {
    const RangeCase& c = GetParam();
    RandomOffsets offsets = StartRandomOffsets(77, c.start, c.targetSize, c.blockSize);
    ASSERT_EQ(offsets.blockCount, c.expectedBlockCount);
    std::set<int64_t> reached;
    for (int i = 0; i < 4000; ++i) {
        const int64_t offset = NextRandomOffset(offsets);
        if (c.expectedBlockCount == 0) {
            ASSERT_EQ(offset, -1);
            continue;
        }
        ASSERT_GE(offset, c.start);
        ASSERT_EQ((offset - c.start) % c.blockSize, 0) << offset;
        ASSERT_LE(offset + c.blockSize, c.targetSize) << offset;
        reached.insert(offset);
    }
    if (c.expectedBlockCount == 0) {
        // An empty range draws nothing: the stream is where the seed put it.
        const RandomSequence fresh = SeedRandomSequence(77);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(offsets.sequence.state[i], fresh.state[i]);
    }
    // A handful of slots are all reached, the last (ending nearest the end) among them.
    if (c.expectedBlockCount > 0 && c.expectedBlockCount <= 8) {
        EXPECT_EQ(reached.size(), c.expectedBlockCount);
        EXPECT_EQ(*reached.rbegin(), c.start + static_cast<int64_t>(c.expectedBlockCount - 1) * c.blockSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomOffsetRanges, RandomOffsetsRangeTest,
    testing::Values(RangeCase{"WholeTarget", int64_t{1} << 30, 0, 4096, 262144},
                    RangeCase{"FromAStartToAnAwkwardEnd", (int64_t{1} << 30) + 1000, 7 * 512, 65536, 16383},
                    RangeCase{"ThreeBlocksEndingAtTheEnd", 4096 + 3 * 65536, 4096, 65536, 3},
                    RangeCase{"ThreeBlocksAndAPiece", 4096 + 3 * 65536 + 65535, 4096, 65536, 3},
                    RangeCase{"ExactlyOneBlock", 8192 + 65536, 8192, 65536, 1},
                    RangeCase{"LessThanABlock", 8192 + 65535, 8192, 65536, 0},
                    RangeCase{"StartAtTheEnd", MiB, MiB, 4096, 0},
                    RangeCase{"StartPastTheEnd", MiB, 2 * MiB, 4096, 0},
                    RangeCase{"UnknownSize", 0, 0, 4096, 0},
                    RangeCase{"NoBlockSize", MiB, 0, 0, 0},
                    RangeCase{"NegativeStart", MiB, -4096, 4096, 0},
                    RangeCase{"LargeDisk", (int64_t{16} << 40) + 12345, 4096 * 1000, 1 << 20, (int64_t{16} << 20) - 4},
                    RangeCase{"SmallBlocksOnALargeDisk", int64_t{8} << 40, 0, 512, int64_t{1} << 34}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// 160,000 draws over 16 slots: 10,000 expected in each, a standard deviation of about 97.
// The seed is fixed, so the band of +-5 % (five deviations) cannot fail by chance.
TEST(RandomOffsets, SlotsAreDrawnEquallyOften) {
    constexpr uint32_t block = 4096;
    RandomOffsets offsets = StartRandomOffsets(2024, 512, 512 + 16 * block + 100, block);
    ASSERT_EQ(offsets.blockCount, 16u);
    int counts[16] = {};
    for (int i = 0; i < 160000; ++i) ++counts[(NextRandomOffset(offsets) - 512) / block];
    for (int slot = 0; slot < 16; ++slot) {
        EXPECT_GT(counts[slot], 9500) << slot;
        EXPECT_LT(counts[slot], 10500) << slot;
    }
}

}  // namespace

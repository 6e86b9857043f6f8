/*
 * Checks the tally that sorts read-back data by verdict, one stamp unit at a time. The fixture
 * builds a block that reads back correctly; a test then damages some units, tallies the block and
 * looks at the bytes per verdict, the lowest bad offset and the most common bad kind. Read errors
 * go into the same tally, without any data to compare.
 */
#include "core/read_back_tally.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/write_pattern.h"

namespace {

constexpr StampIdentity Ours{42, 2};
constexpr uint32_t Block = 8 * StampUnit;
constexpr int64_t At = 1 << 20;

// Stamping has to come last, since the copy would overwrite the stamps; the pattern itself stays
// unstamped and is what the tally compares against.
struct TallyFixture : ::testing::Test {
    TallyFixture() : pattern(Block), readBack(Block) {
        FillWritePattern(pattern.data(), Block, 5);
        memcpy(readBack.data(), pattern.data(), Block);
        StampBlock(readBack.data(), Block, At, Ours);
    }
    std::vector<uint8_t> pattern;
    std::vector<uint8_t> readBack;
    ReadBackTally tally = EmptyReadBackTally();
};

TEST_F(TallyFixture, AGoodBlockCountsAsVerified) {
    TallyBlock(tally, readBack.data(), pattern.data(), Block, At, Ours);
    EXPECT_EQ(tally.checkedBytes, Block);
    EXPECT_EQ(tally.bytes[0], Block);
    EXPECT_EQ(BadBytes(tally), 0u);
    EXPECT_EQ(tally.firstBadOffset, -1);
    EXPECT_EQ(MainBadKind(tally), BlockVerdict::Good);
}

TEST_F(TallyFixture, CountsEachBadUnitByWhatItHeldAndKeepsTheLowest) {
    // Units 2 and 3 hold the data of 40 MiB higher (a wrap), unit 6 zeros.
    StampBlock(readBack.data() + 2 * StampUnit, 2 * StampUnit, At + 2 * StampUnit + (40 << 20), Ours);
    // The zeroed unit has lost its stamp as well as its pattern, and so counts as Lost rather than
    // Aliased.
    memset(readBack.data() + 6 * StampUnit, 0, StampUnit);
    TallyBlock(tally, readBack.data(), pattern.data(), Block, At, Ours);
    EXPECT_EQ(tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)], 5u * StampUnit);
    EXPECT_EQ(tally.bytes[static_cast<uint32_t>(BlockVerdict::Aliased)], 2u * StampUnit);
    EXPECT_EQ(tally.bytes[static_cast<uint32_t>(BlockVerdict::Lost)], 1u * StampUnit);
    EXPECT_EQ(tally.firstBadOffset, At + 2 * StampUnit);
    EXPECT_EQ(tally.firstBadKind, BlockVerdict::Aliased);
    EXPECT_EQ(tally.aliasedAt, At + 2 * StampUnit);
    // aliasedAt is where the wrong data was read, aliasedFrom the offset its stamp names, here 40
    // MiB higher.
    EXPECT_EQ(tally.aliasedFrom, At + 2 * StampUnit + (40 << 20));
    EXPECT_EQ(MainBadKind(tally), BlockVerdict::Aliased);

    // A lower block counted later (another stream's) becomes the first bad offset.
    TallyReadError(tally, 0, Block);
    EXPECT_EQ(tally.firstBadOffset, 0);
    EXPECT_EQ(tally.firstBadKind, BlockVerdict::ReadError);
    EXPECT_EQ(MainBadKind(tally), BlockVerdict::ReadError);  // more bytes than the aliased ones
    EXPECT_EQ(tally.checkedBytes, 2u * Block);
    // Two aliased units, one lost unit and the eight of the unread block make eleven bad units.
    EXPECT_EQ(BadBytes(tally), 3u * StampUnit + Block);
}

}  // namespace

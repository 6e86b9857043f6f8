/*
 * Checks how a unit read back from a drive is judged: its stamp against the offset and identity it
 * should carry, the rest of its bytes against the write pattern. Test data is built in two steps,
 * pattern first and stamp second, and is then damaged or judged at another offset. JudgeUnit gives
 * the verdict for a single unit, while FirstBadUnit looks through a whole block and returns a byte
 * position, or the block's length when every unit is good.
 */
#include "core/block_stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/write_pattern.h"

namespace {

// The rows change one number of the identity at a time: a different run makes the stamp count as
// Lost, an older second number makes it Stale.
constexpr uint64_t OurRun = 0x1234'5678'9ABC'DEF0ull;
constexpr int64_t At = 64ll << 20;  // where the unit under judgement lies
constexpr StampIdentity Ours{OurRun, 7};

std::vector<uint8_t> Pattern(uint32_t bytes) {
    std::vector<uint8_t> pattern(bytes);
    // The last argument is the same in each call, so two patterns of equal length match byte for
    // byte. The verdicts depend on that, because the reference pattern is filled separately from
    // the unit.
    FillWritePattern(pattern.data(), bytes, 99);
    return pattern;
}

// A unit as the pass with `id` writes it at `offset`.
std::vector<uint8_t> Written(int64_t offset, StampIdentity id) {
    std::vector<uint8_t> unit = Pattern(StampUnit);
    // Has to follow the fill, since the stamp replaces the first bytes of the pattern.
    StampBlock(unit.data(), StampUnit, offset, id);
    return unit;
}

struct ReadBackCase {
    const char* what;
    std::function<std::vector<uint8_t>()> readBack;
    BlockVerdict verdict;
    // The offset found in the stamp, expected only for Aliased and Misdirected; -1 with the other
    // verdicts.
    int64_t heldOffset;
};

TEST(BlockStamp, ReadBacksAndTheirVerdicts) {
    const ReadBackCase cases[] = {
        {"its own data", [] { return Written(At, Ours); }, BlockVerdict::Good, -1},
        {"data written 48 MiB higher: the drive wraps", [] { return Written(At + (48ll << 20), Ours); },
         BlockVerdict::Aliased, At + (48ll << 20)},
        {"data written for a far lower offset", [] { return Written(At - (32ll << 20), Ours); },
         BlockVerdict::Aliased, At - (32ll << 20)},
        {"data of the block 4 KiB before: a write landed off", [] { return Written(At - 4096, Ours); },
         BlockVerdict::Misdirected, At - 4096},
        {"data of the unit after it", [] { return Written(At + StampUnit, Ours); }, BlockVerdict::Misdirected,
         At + StampUnit},
        {"its offset, from an earlier pass", [] { return Written(At, StampIdentity{OurRun, 6}); },
         BlockVerdict::Stale, -1},
        {"zeros", [] { return std::vector<uint8_t>(StampUnit, 0); }, BlockVerdict::Lost, -1},
        {"the bare pattern, never stamped", [] { return Pattern(StampUnit); }, BlockVerdict::Corrupt, -1},
        {"an earlier test's stamp", [] { return Written(At, StampIdentity{OurRun + 1, 7}); }, BlockVerdict::Lost, -1},
        {"all ones", [] { return std::vector<uint8_t>(StampUnit, 0xFF); }, BlockVerdict::Lost, -1},
        {"one pattern byte flipped",
         [] {
             std::vector<uint8_t> unit = Written(At, Ours);
             unit[300] ^= 0x10;
             return unit;
         },
         BlockVerdict::Corrupt, -1},
        {"one bit of the stamp's offset flipped",
         [] {
             std::vector<uint8_t> unit = Written(At, Ours);
             // A damaged offset must not be believed: the unit is Corrupt and no held offset is
             // reported, rather than Aliased or Misdirected from a place nobody wrote.
             unit[3] ^= 0x01;
             return unit;
         },
         BlockVerdict::Corrupt, -1},
    };
    const std::vector<uint8_t> pattern = Pattern(StampUnit);
    for (const ReadBackCase& c : cases) {
        const std::vector<uint8_t> unit = c.readBack();
        const UnitVerdict verdict = JudgeUnit(unit.data(), pattern.data(), At, Ours);
        EXPECT_EQ(verdict.verdict, c.verdict) << c.what;
        EXPECT_EQ(verdict.heldOffset, c.heldOffset) << c.what;
        const bool good = c.verdict == BlockVerdict::Good;
        // The block here is one unit long, so the answer is 0 when that unit is bad and the full
        // length, StampUnit, when it is good.
        EXPECT_EQ(FirstBadUnit(unit.data(), pattern.data(), StampUnit, At, Ours), good ? StampUnit : 0u) << c.what;
    }
}

TEST(BlockStamp, StampsEveryUnitWithItsOwnOffsetAndLeavesThePattern) {
    constexpr uint32_t Length = 8 * StampUnit;
    const std::vector<uint8_t> pattern = Pattern(Length);
    std::vector<uint8_t> block = pattern;
    StampBlock(block.data(), Length, At, Ours);
    // Steps in bytes, so the same value is both the position in the buffer and the distance from
    // At.
    for (uint32_t unit = 0; unit < Length; unit += StampUnit) {
        EXPECT_NE(memcmp(block.data() + unit, pattern.data() + unit, StampHeaderBytes), 0) << unit;
        EXPECT_EQ(memcmp(block.data() + unit + StampHeaderBytes, pattern.data() + unit + StampHeaderBytes,
                         StampUnit - StampHeaderBytes),
                  0)
            << unit;
        // Would fail from the second unit on if each unit were stamped with the block's start
        // offset.
        EXPECT_EQ(JudgeUnit(block.data() + unit, pattern.data() + unit, At + unit, Ours).verdict, BlockVerdict::Good);
    }
    // The same bytes read back as the block of another offset: the first unit already differs.
    EXPECT_EQ(FirstBadUnit(block.data(), pattern.data(), Length, At + Length, Ours), 0u);
    EXPECT_EQ(FirstBadUnit(block.data(), pattern.data(), Length, At, Ours), Length);
}

TEST(BlockStamp, NamesTheFirstBadUnitOfABlock) {
    constexpr uint32_t Length = 16 * StampUnit;
    const std::vector<uint8_t> pattern = Pattern(Length);
    std::vector<uint8_t> block = pattern;
    StampBlock(block.data(), Length, At, Ours);
    // The write buffer is stamped again for the stream's next block before the compare:
    // only its pattern counts.
    std::vector<uint8_t> restamped = block;
    StampBlock(restamped.data(), Length, At + Length, StampIdentity{OurRun, 8});
    EXPECT_EQ(FirstBadUnit(block.data(), restamped.data(), Length, At, Ours), Length);
    block[5 * StampUnit + 100] ^= 1;
    block[9 * StampUnit + 4] ^= 1;
    // The answer is the byte position of unit 5, not the index 5, and the later damage in unit 9
    // does not change it.
    EXPECT_EQ(FirstBadUnit(block.data(), restamped.data(), Length, At, Ours), 5 * StampUnit);
}

}  // namespace

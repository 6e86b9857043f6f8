#include "core/position_rates.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t MB = 1000000;

struct DropCase {
    const char* what;
    std::vector<uint64_t> rates;  // one per zone
    bool found;
    uint32_t zone;
};

std::vector<uint64_t> Step(uint32_t at, uint64_t high, uint64_t low) {
    std::vector<uint64_t> rates(PositionZoneCount, high);
    for (uint32_t z = at; z < PositionZoneCount; ++z) rates[z] = low;
    return rates;
}

// ±12 % around `mean`, the same every run.
std::vector<uint64_t> Noisy(uint64_t mean) {
    std::vector<uint64_t> rates(PositionZoneCount);
    uint32_t state = 7;
    for (uint64_t& rate : rates) {
        state = state * 1103515245u + 12345u;
        rate = mean * (88 + (state >> 16) % 25) / 100;
    }
    return rates;
}

TEST(RateDrop, FindsLastingDropsOnly) {
    std::vector<uint64_t> dip(PositionZoneCount, 500 * MB);
    for (uint32_t z = 40; z < 45; ++z) dip[z] = 60 * MB;
    std::vector<uint64_t> noisyStep = Noisy(900 * MB);
    for (uint32_t z = 23; z < PositionZoneCount; ++z) noisyStep[z] = noisyStep[z] / 10;
    std::vector<uint64_t> endDip(PositionZoneCount, 500 * MB);
    endDip[97] = 50 * MB;
    endDip[98] = 50 * MB;
    std::vector<uint64_t> lastOne(PositionZoneCount, 500 * MB);
    lastOne[99] = 10 * MB;
    // A drive that starts with a burst: the first zones are fastest, but it slows down at 75 %.
    std::vector<uint64_t> burstFirst = Step(75, 48 * MB, 12 * MB);
    burstFirst[0] = 61 * MB;
    burstFirst[1] = 54 * MB;
    const DropCase cases[] = {
        {"a clean step at 30 %", Step(30, 1000 * MB, 100 * MB), true, 30},
        {"noise without a drop", Noisy(400 * MB), false, 0},
        {"a noisy step at 23 %", noisyStep, true, 23},
        {"a brief dip that recovers", dip, false, 0},
        {"a drop near the end", Step(95, 800 * MB, 200 * MB), true, 95},
        {"a fast first zone or two, then a step at 75 %", burstFirst, true, 75},
        {"two slow zones at the very end", endDip, false, 0},
        {"one slow zone at the very end", lastOne, false, 0},
        {"a mild slowdown of a fifth", Step(50, 500 * MB, 400 * MB), false, 0},
        {"nothing moved at all (every pass failed)", std::vector<uint64_t>(PositionZoneCount, 0), false, 0},
    };
    for (const DropCase& c : cases) {
        const RateDrop drop = FindRateDrop(c.rates.data(), static_cast<uint32_t>(c.rates.size()));
        EXPECT_EQ(drop.found, c.found) << c.what;
        if (c.found && drop.found) {
            EXPECT_EQ(drop.zone, c.zone) << c.what;
        }
    }
    const RateDrop step = FindRateDrop(Step(30, 1000 * MB, 100 * MB).data(), PositionZoneCount);
    EXPECT_EQ(step.before, 1000 * MB);
    EXPECT_EQ(step.after, 100 * MB);
    EXPECT_EQ(FindRateDrop(dip.data(), PositionZoneCount).slowestZone, 40u);
    EXPECT_EQ(FindRateDrop(dip.data(), PositionZoneCount).slowestRate, 60 * MB);
}

TEST(PositionRates, SharesASlotOutOverTheZonesItCrossed) {
    // A span of 100 MB from 100 MB on: one zone is 1 MB.
    PositionRates rates = StartPositionRates(100 * MB, 200 * MB);
    EXPECT_EQ(ZoneStart(rates, 0), int64_t{100 * MB});
    EXPECT_EQ(ZoneStart(rates, 50), int64_t{150 * MB});
    // 3 MB in 500 ms from the middle of zone 0 to the middle of zone 3.
    AddSweepSlot(rates, 100 * MB + MB / 2, 103 * MB + MB / 2, 3 * MB, 500000);
    EXPECT_EQ(rates.bytes[0], MB / 2);
    EXPECT_EQ(rates.bytes[1], MB);
    EXPECT_EQ(rates.bytes[3], MB / 2);
    EXPECT_NEAR(static_cast<double>(ZoneRate(rates, 1)), 6.0 * MB, 200);
    EXPECT_NEAR(static_cast<double>(ZoneRate(rates, 3)), 6.0 * MB, 200);
    EXPECT_EQ(ZoneRate(rates, 4), 0u);
    // A slot spent inside one request adds its time where the sweep stands.
    const uint64_t before = rates.microseconds[3];
    AddSweepSlot(rates, 103 * MB + MB / 2, 103 * MB + MB / 2, 0, 500000);
    EXPECT_EQ(rates.microseconds[3], before + 500000);
    EXPECT_EQ(rates.bytes[3], MB / 2);
    // Nothing is lost to rounding, and nothing falls outside the span.
    AddSweepSlot(rates, 190 * MB + 1, 250 * MB, 7777777, 333333);
    uint64_t bytes = 0;
    uint64_t time = 0;
    for (uint32_t z = 0; z < PositionZoneCount; ++z) {
        bytes += rates.bytes[z];
        time += rates.microseconds[z];
    }
    EXPECT_EQ(bytes, 3 * MB + 7777777);
    EXPECT_EQ(time, 1000000u + 333333u);
    EXPECT_GT(rates.bytes[99], 0u);
}

// A step that the sweep got through in a blink is the machine pausing, not the drive: only
// a slow part that lasted a second or more is a drop.
TEST(RateDrop, ASweepsSlowPartMustLastASecond) {
    for (const uint64_t slowMicroseconds : {50000ull, 2000000ull}) {
        PositionRates rates = StartPositionRates(0, 100 * MB);
        for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
            rates.bytes[zone] = MB;
            rates.microseconds[zone] = zone < 80 ? 1000 : slowMicroseconds / 20;
        }
        rates.complete = true;
        const RateDrop drop = FindSweepDrop(rates);
        EXPECT_EQ(drop.found, slowMicroseconds >= DropMinSlowMicroseconds) << slowMicroseconds;
        if (drop.found) EXPECT_EQ(drop.zone, 80u);
        rates.complete = false;
        EXPECT_FALSE(FindSweepDrop(rates).found) << "an unfinished sweep has no drop";
    }
}

}  // namespace

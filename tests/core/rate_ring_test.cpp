#include "core/rate_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ring {
    explicit Ring(uint32_t capacity) : slots(capacity, 0) {}
    void Add(uint32_t kilobytes) {
        AddRateSample(slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, graphCount, testCount, kilobytes);
    }
    uint64_t Mean(uint32_t window) const {
        return NewestSamplesMean(slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, testCount, window);
    }
    std::vector<uint32_t> slots;
    int32_t writeIndex = 0;
    uint32_t graphCount = 0;
    uint32_t testCount = 0;
};

TEST(RateRing, MeansOfTheNewestSamplesOfTheCurrentTest) {
    Ring ring(5);
    EXPECT_EQ(ring.Mean(AverageRateSamples), 0u);  // no sample yet
    ring.Add(1000);
    EXPECT_EQ(ring.Mean(CurrentRateSamples), 1000u);  // one sample: both readouts show it
    EXPECT_EQ(ring.Mean(AverageRateSamples), 1000u);
    for (uint32_t k : {10u, 20u, 30u, 40u, 50u, 60u}) ring.Add(k);  // wraps twice past the start
    EXPECT_EQ(ring.writeIndex, 2);
    EXPECT_EQ(ring.graphCount, 5u);
    EXPECT_EQ(ring.testCount, 5u);
    EXPECT_EQ(ring.Mean(CurrentRateSamples), 55u);  // 60 and 50, across the wrap
    EXPECT_EQ(ring.Mean(AverageRateSamples), 40u);  // the whole ring: 20..60

    // A new test restarts the readouts while the curve keeps its samples.
    ring.testCount = 0;
    EXPECT_EQ(ring.Mean(AverageRateSamples), 0u);
    ring.Add(7);
    EXPECT_EQ(ring.Mean(AverageRateSamples), 7u);
    EXPECT_EQ(ring.graphCount, 5u);
}

TEST(RateRing, LargeSamplesDoNotOverflowTheSum) {
    Ring ring(40);
    for (int i = 0; i < 30; ++i) ring.Add(0xFFFFFFFFu);
    EXPECT_EQ(ring.Mean(AverageRateSamples), 0xFFFFFFFFu);
}

// The graph draws a rate: a slot a stop cut short at what it would have moved in a whole
// slot, not as a dip for the time it did not run.
TEST(RateRing, ASlotCutShortIsTakenAtItsRate) {
    const struct {
        uint32_t kilobytes;
        uint32_t elapsedMs;
        uint32_t expected;
    } cases[] = {
        {3200, 500, 3200}, {1920, 300, 3200}, {1, 3, 166},  {64, 1, 32000},
        {0, 40, 0},        {3200, 0, 3200},   // a record that does not say is a whole slot
        {0xFFFFFFFFu, 499, 0xFFFFFFFFu},      // saturates instead of wrapping
        {0xFFFFFFFFu, 500, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(WholeSlotKilobytes(c.kilobytes, c.elapsedMs), c.expected) << c.elapsedMs;
}

TEST(RateRing, AnEmptyRingTakesNothing) {
    int32_t writeIndex = 0;
    uint32_t graphCount = 0, testCount = 0;
    AddRateSample(nullptr, 0, writeIndex, graphCount, testCount, 5);
    EXPECT_EQ(graphCount, 0u);
    EXPECT_EQ(NewestSamplesMean(nullptr, 0, 0, 3, AverageRateSamples), 0u);
}

}  // namespace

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

TEST(RateRing, AnEmptyRingTakesNothing) {
    int32_t writeIndex = 0;
    uint32_t graphCount = 0, testCount = 0;
    AddRateSample(nullptr, 0, writeIndex, graphCount, testCount, 5);
    EXPECT_EQ(graphCount, 0u);
    EXPECT_EQ(NewestSamplesMean(nullptr, 0, 0, 3, AverageRateSamples), 0u);
}

}  // namespace

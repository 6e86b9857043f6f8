#include "core/latency_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr uint64_t Microsecond = 1000;
constexpr uint64_t Millisecond = 1000 * Microsecond;
constexpr uint64_t Second = 1000 * Millisecond;

double RelativeError(uint64_t reported, uint64_t exact) {
    return std::fabs(static_cast<double>(reported) - static_cast<double>(exact)) / static_cast<double>(exact);
}

std::vector<LatencyBucket> NonEmptyBuckets(const LatencyHistogram& histogram) {
    std::vector<LatencyBucket> buckets;
    uint32_t cursor = 0;
    LatencyBucket bucket{};
    while (NextLatencyBucket(histogram, cursor, bucket)) buckets.push_back(bucket);
    return buckets;
}

TEST(LatencyBuckets, EveryValueFrom1usTo60sIsReportedWithinOnePercent) {
    // Steps of at most 1/2000 of the value: several values in every bucket, and each
    // bucket's first value (where the midpoint is farthest off, relatively) among them
    // whenever the step is 1.
    double worst = 0;
    for (uint64_t value = Microsecond; value <= 60 * Second; value += std::max<uint64_t>(1, value / 2000)) {
        const double error = RelativeError(ReportedLatency(value), value);
        worst = std::max(worst, error);
        ASSERT_LE(error, 0.01) << value;
    }
    // The first value of each power of two's buckets: the worst case of the layout.
    for (uint64_t value = 1024; value <= 60 * Second; value *= 2) {
        EXPECT_LE(RelativeError(ReportedLatency(value), value), 0.01) << value;
        EXPECT_LE(RelativeError(ReportedLatency(value + value / 64 - 1), value + value / 64 - 1), 0.01) << value;
    }
    EXPECT_GT(worst, 0.0);  // the sweep really left the exact buckets
}

TEST(LatencyBuckets, ValuesBelowOneMicrosecondAreOffByLessThan10ns) {
    for (uint64_t value = 0; value < Microsecond; ++value) {
        const uint64_t reported = ReportedLatency(value);
        const uint64_t difference = reported > value ? reported - value : value - reported;
        ASSERT_LT(difference, 10u) << value;
        if (value < 2 * LatencySubBuckets) {
            ASSERT_EQ(reported, value);
        }
    }
}

// Every bucket is reached by a sweep whose steps are never wider than a bucket; the walk
// must then give buckets that follow each other without gap or overlap from 0 to the top,
// each narrow enough for the error bound and holding its own reported value.
TEST(LatencyBuckets, CoverEveryValueWithoutGapsUpToTheTop) {
    LatencyHistogram histogram;
    uint64_t recorded = 0;
    for (uint64_t value = 0; value <= LatencyTopValue; value += std::max<uint64_t>(1, value / 256)) {
        RecordLatency(histogram, value);
        ++recorded;
    }
    const std::vector<LatencyBucket> buckets = NonEmptyBuckets(histogram);
    ASSERT_EQ(buckets.size(), LatencyBucketCount);
    uint64_t expectedLowest = 0;
    uint64_t counted = 0;
    for (const LatencyBucket& bucket : buckets) {
        SCOPED_TRACE(testing::Message() << "bucket " << bucket.lowest << " .. " << bucket.highest);
        ASSERT_EQ(bucket.lowest, expectedLowest);
        ASSERT_GE(bucket.highest, bucket.lowest);
        const uint64_t width = bucket.highest - bucket.lowest + 1;
        ASSERT_LE(width, std::max<uint64_t>(1, bucket.lowest / LatencySubBuckets));
        const uint64_t reported = ReportedLatency(bucket.lowest);
        ASSERT_EQ(ReportedLatency(bucket.highest), reported);
        ASSERT_GE(reported, bucket.lowest);
        ASSERT_LE(reported, bucket.highest);
        expectedLowest = bucket.highest + 1;
        counted += bucket.count;
    }
    EXPECT_EQ(buckets.back().highest, LatencyTopValue);
    EXPECT_GE(LatencyTopValue, 60 * Second);
    EXPECT_EQ(counted, recorded);
}

TEST(LatencyBuckets, ASingleValueLandsInTheBucketThatHoldsIt) {
    const uint64_t values[] = {0,          1,           127,         128,         129,         1000,
                               1023,       1024,        999999,      Millisecond, 60 * Second, LatencyTopValue - 1,
                               LatencyTopValue};
    for (uint64_t value : values) {
        LatencyHistogram histogram;
        RecordLatency(histogram, value);
        const std::vector<LatencyBucket> buckets = NonEmptyBuckets(histogram);
        ASSERT_EQ(buckets.size(), 1u) << value;
        EXPECT_LE(buckets[0].lowest, value);
        EXPECT_GE(buckets[0].highest, value);
        EXPECT_EQ(buckets[0].count, 1u);
    }
}

struct DistributionCase {
    const char* name;
    std::vector<uint64_t> samples;
    uint64_t min, max, mean;
    uint64_t p50, p90, p99, p999;
};

std::vector<uint64_t> Repeated(uint64_t value, size_t times) { return std::vector<uint64_t>(times, value); }

std::vector<uint64_t> Sequence(uint64_t first, uint64_t last, uint64_t unit) {
    std::vector<uint64_t> values;
    for (uint64_t v = first; v <= last; ++v) values.push_back(v * unit);
    return values;
}

std::vector<uint64_t> Joined(std::vector<uint64_t> a, const std::vector<uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Failures name the case rather than dump its bytes.
void PrintTo(const DistributionCase& c, std::ostream* out) { *out << c.name; }

class LatencyDistributionTest : public testing::TestWithParam<DistributionCase> {};

TEST_P(LatencyDistributionTest, SummaryIsExactWherePromisedAndPercentilesWithinOnePercent) {
    const DistributionCase& c = GetParam();
    LatencyHistogram histogram;
    // Recorded out of order: the histogram must not care.
    for (size_t i = c.samples.size(); i-- > 0;) RecordLatency(histogram, c.samples[i]);
    const LatencySummary summary = SummariseLatency(histogram);
    EXPECT_EQ(summary.count, c.samples.size());
    EXPECT_EQ(summary.min, c.min);
    EXPECT_EQ(summary.max, c.max);
    EXPECT_EQ(summary.mean, c.mean);
    EXPECT_LE(RelativeError(summary.p50, c.p50), 0.01) << summary.p50;
    EXPECT_LE(RelativeError(summary.p90, c.p90), 0.01) << summary.p90;
    EXPECT_LE(RelativeError(summary.p99, c.p99), 0.01) << summary.p99;
    EXPECT_LE(RelativeError(summary.p999, c.p999), 0.01) << summary.p999;
}

INSTANTIATE_TEST_SUITE_P(
    LatencyDistributions, LatencyDistributionTest,
    testing::Values(
        DistributionCase{"OneValue", {250 * Microsecond}, 250000, 250000, 250000, 250000, 250000, 250000, 250000},
        DistributionCase{"OneValueManyTimes", Repeated(3300 * Microsecond, 1000), 3300000, 3300000, 3300000,
                         3300000, 3300000, 3300000, 3300000},
        // 1..10,000 µs: the p-th percentile is the value ranked ceil(p * 10,000); the mean
        // is 5,000.5 µs.
        DistributionCase{"Uniform1To10000us", Sequence(1, 10000, Microsecond), Microsecond, 10000 * Microsecond,
                         5000500, 5000 * Microsecond, 9000 * Microsecond, 9900 * Microsecond, 9990 * Microsecond},
        // Exact buckets: p99 of ten values is the 10th (ceil(9.9)), not the 9th.
        DistributionCase{"Uniform1To10ns", Sequence(1, 10, 1), 1, 10, 6, 5, 9, 10, 10},
        // Rank 900 of 1,000 is the last of the fast cluster, rank 990 in the slow one.
        DistributionCase{"TwoClusters", Joined(Repeated(100 * Microsecond, 900), Repeated(50 * Millisecond, 100)),
                         100 * Microsecond, 50 * Millisecond, 5090000, 100 * Microsecond, 100 * Microsecond,
                         50 * Millisecond, 50 * Millisecond},
        // p99.9 of 1,000 is rank 999: one slow request is not in it, two are.
        DistributionCase{"OneSlowInAThousand", Joined(Repeated(Millisecond, 999), {Second}), Millisecond, Second,
                         1999000, Millisecond, Millisecond, Millisecond, Millisecond},
        DistributionCase{"TwoSlowInAThousand", Joined(Repeated(Millisecond, 998), Repeated(Second, 2)), Millisecond,
                         Second, 2998000, Millisecond, Millisecond, Millisecond, Second}),
    [](const testing::TestParamInfo<DistributionCase>& info) { return info.param.name; });

// Against the rule applied to the sorted samples, over a spread from 1 µs to about a minute.
TEST(LatencyPercentile, MatchesTheSortedSamplesWithinOnePercent) {
    std::mt19937_64 bits(12345);
    std::vector<uint64_t> samples;
    LatencyHistogram histogram;
    for (int i = 0; i < 100000; ++i) {
        const uint64_t r = bits();
        const uint64_t scale = Microsecond << (r % 26);
        const uint64_t value = scale + (r >> 8) % scale;
        samples.push_back(value);
        RecordLatency(histogram, value);
    }
    std::sort(samples.begin(), samples.end());
    const uint64_t n = samples.size();
    const uint32_t parts[] = {0, 1, 10, 100000, 250000, 500000, 900000, 990000, 999000, 999990, 999999, 1000000};
    for (uint32_t p : parts) {
        const uint64_t rank = std::max<uint64_t>(1, (n * p + 999999) / 1000000);
        const uint64_t exact = samples[rank - 1];
        EXPECT_LE(RelativeError(LatencyPercentile(histogram, p), exact), 0.01) << p << " ppm, exact " << exact;
    }
    EXPECT_EQ(LatencyPercentile(histogram, 0), samples.front());
    EXPECT_EQ(LatencyPercentile(histogram, 1000000), samples.back());
}

struct MergeCase {
    const char* name;
    std::vector<uint64_t> into;
    std::vector<uint64_t> from;
};

TEST(LatencyMerge, EqualsRecordingEverythingIntoOne) {
    const MergeCase cases[] = {
        {"Both", {5 * Microsecond, 70 * Microsecond, 3 * Second}, {0, 900, 70 * Microsecond, 200 * Second}},
        {"IntoEmpty", {}, {40 * Microsecond, 41 * Microsecond}},
        {"FromEmpty", {40 * Microsecond, 41 * Microsecond}, {}},
        {"BothEmpty", {}, {}},
        {"FromHoldsTheMinAndMax", {10 * Millisecond}, {1 * Microsecond, 10 * Second}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyHistogram into, from, all;
        for (uint64_t v : c.into) RecordLatency(into, v), RecordLatency(all, v);
        for (uint64_t v : c.from) RecordLatency(from, v), RecordLatency(all, v);
        MergeLatency(into, from);
        EXPECT_EQ(into.count, all.count);
        EXPECT_EQ(into.sum, all.sum);
        EXPECT_EQ(into.min, all.min);
        EXPECT_EQ(into.max, all.max);
        EXPECT_TRUE(std::equal(std::begin(into.buckets), std::end(into.buckets), std::begin(all.buckets)));
        const LatencySummary merged = SummariseLatency(into), whole = SummariseLatency(all);
        EXPECT_EQ(merged.min, whole.min);
        EXPECT_EQ(merged.max, whole.max);
        EXPECT_EQ(merged.mean, whole.mean);
        EXPECT_EQ(merged.p50, whole.p50);
        EXPECT_EQ(merged.p999, whole.p999);
    }
}

struct DifferenceCase {
    const char* name;
    std::vector<uint64_t> before;   // recorded when the older copy was taken
    std::vector<uint64_t> between;  // recorded after it
    bool reset;                     // the histogram was reset in between: it holds only `between`
    uint64_t min;
    uint64_t max;
};

// The difference is what was recorded in between, bucket by bucket; its min and max are
// exact where the extremes were recorded in between, else the ends of their buckets.
TEST(LatencyDifference, HoldsWhatWasRecordedInBetween) {
    const uint64_t hour = 3600 * Second;
    const DifferenceCase cases[] = {
        {"BothEmpty", {}, {}, false, UINT64_MAX, 0},
        {"NothingInBetween", {5 * Microsecond, 9 * Millisecond}, {}, false, UINT64_MAX, 0},
        {"OlderEmpty", {}, {20 * Microsecond, 30 * Microsecond, 4 * Millisecond}, false, 20 * Microsecond, 4 * Millisecond},
        {"ExtremesInBetween", {50 * Microsecond, 60 * Microsecond}, {1 * Microsecond, 10 * Millisecond}, false,
         1 * Microsecond, 10 * Millisecond},
        // 50 us lies in [49664, 50175] ns, 60 us in [59904, 60415] ns.
        {"ExtremesBefore", {1 * Microsecond, 10 * Millisecond}, {50 * Microsecond, 60 * Microsecond}, false, 49664, 60415},
        // The top bucket begins at 127 * 2^30 ns; the max above it is known exactly.
        {"AboveTheTopInBetween", {Millisecond}, {hour}, false, 136365211648, hour},
        {"ResetInBetween", {5 * Microsecond, 6 * Microsecond, 7 * Microsecond}, {8 * Microsecond}, true, 8 * Microsecond,
         8 * Microsecond},
        {"ResetToEmpty", {5 * Microsecond}, {}, true, UINT64_MAX, 0},
    };
    for (const DifferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyHistogram older, newer, between;
        for (uint64_t v : c.before) RecordLatency(older, v);
        if (!c.reset) newer = older;
        for (uint64_t v : c.between) RecordLatency(newer, v), RecordLatency(between, v);
        LatencyHistogram difference;
        LatencyDifference(difference, newer, older);
        EXPECT_EQ(difference.count, between.count);
        EXPECT_EQ(difference.sum, between.sum);
        EXPECT_EQ(difference.min, c.min);
        EXPECT_EQ(difference.max, c.max);
        EXPECT_TRUE(std::equal(std::begin(difference.buckets), std::end(difference.buckets), std::begin(between.buckets)));
        // Taken in place, into either of its sources, it is the same.
        LatencyHistogram intoNewer = newer, intoOlder = older;
        LatencyDifference(intoNewer, intoNewer, older);
        LatencyDifference(intoOlder, newer, intoOlder);
        for (const LatencyHistogram* same : {&intoNewer, &intoOlder}) {
            EXPECT_EQ(same->count, difference.count);
            EXPECT_EQ(same->min, difference.min);
            EXPECT_EQ(same->max, difference.max);
            EXPECT_TRUE(std::equal(std::begin(same->buckets), std::end(same->buckets), std::begin(difference.buckets)));
        }
    }
}

void ExpectAllZero(const LatencySummary& summary) {
    EXPECT_EQ(summary.count, 0u);
    EXPECT_EQ(summary.min, 0u);
    EXPECT_EQ(summary.max, 0u);
    EXPECT_EQ(summary.mean, 0u);
    EXPECT_EQ(summary.p50, 0u);
    EXPECT_EQ(summary.p90, 0u);
    EXPECT_EQ(summary.p99, 0u);
    EXPECT_EQ(summary.p999, 0u);
}

TEST(LatencySummary, OfAnEmptyHistogramIsAllZeros) {
    LatencyHistogram histogram;
    ExpectAllZero(SummariseLatency(histogram));
    EXPECT_EQ(LatencyPercentile(histogram, 500000), 0u);
    EXPECT_TRUE(NonEmptyBuckets(histogram).empty());
}

TEST(LatencySummary, ResetForgetsEverythingRecorded) {
    LatencyHistogram histogram;
    RecordLatency(histogram, 2 * Microsecond);
    RecordLatency(histogram, 9 * Second);
    ResetLatency(histogram);
    ExpectAllZero(SummariseLatency(histogram));
    EXPECT_TRUE(NonEmptyBuckets(histogram).empty());
    // A min left over from before would show here.
    RecordLatency(histogram, 7 * Millisecond);
    const LatencySummary summary = SummariseLatency(histogram);
    EXPECT_EQ(summary.min, 7 * Millisecond);
    EXPECT_EQ(summary.max, 7 * Millisecond);
}

TEST(LatencySummary, ZeroIsAValueLikeAnyOther) {
    LatencyHistogram histogram;
    RecordLatency(histogram, 0);
    RecordLatency(histogram, 0);
    RecordLatency(histogram, 3);
    const LatencySummary summary = SummariseLatency(histogram);
    EXPECT_EQ(summary.count, 3u);
    EXPECT_EQ(summary.min, 0u);
    EXPECT_EQ(summary.max, 3u);
    EXPECT_EQ(summary.mean, 1u);
    EXPECT_EQ(summary.p50, 0u);
    EXPECT_EQ(summary.p90, 3u);
}

// Values past the top share its bucket: the summary's max and mean stay exact, the
// percentiles stay inside what was recorded, and the walk's top bucket reaches the max.
TEST(LatencySummary, ValuesAboveTheTopKeepTheirExactMax) {
    LatencyHistogram histogram;
    const uint64_t hour = 3600 * Second;
    RecordLatency(histogram, Millisecond);
    RecordLatency(histogram, hour);
    RecordLatency(histogram, 1000 * hour);
    const LatencySummary summary = SummariseLatency(histogram);
    EXPECT_EQ(summary.min, Millisecond);
    EXPECT_EQ(summary.max, 1000 * hour);
    EXPECT_EQ(summary.mean, (Millisecond + 1001 * hour) / 3);
    EXPECT_EQ(summary.p50, hour > LatencyTopValue ? ReportedLatency(LatencyTopValue) : hour);
    EXPECT_LE(summary.p999, summary.max);
    const std::vector<LatencyBucket> buckets = NonEmptyBuckets(histogram);
    ASSERT_EQ(buckets.size(), 2u);
    EXPECT_LE(buckets[1].lowest, LatencyTopValue);
    EXPECT_EQ(buckets[1].highest, 1000 * hour);
    EXPECT_EQ(buckets[1].count, 2u);

    LatencyHistogram largest;
    RecordLatency(largest, UINT64_MAX);
    const LatencySummary alone = SummariseLatency(largest);
    EXPECT_EQ(alone.min, UINT64_MAX);
    EXPECT_EQ(alone.max, UINT64_MAX);
    EXPECT_EQ(alone.mean, UINT64_MAX);
    EXPECT_EQ(alone.p50, UINT64_MAX);
}

}  // namespace

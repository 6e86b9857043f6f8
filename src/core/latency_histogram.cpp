#include "core/latency_histogram.h"

#if !defined(__GNUC__)
#include <bit>
#endif

namespace {

inline constexpr uint64_t Million = 1000000;

// Position of the highest set bit of a non-zero value.
uint32_t HighestBit(uint64_t value) {
#if defined(__GNUC__)
    return 63 - static_cast<uint32_t>(__builtin_clzll(value));
#else
    return static_cast<uint32_t>(std::bit_width(value)) - 1;
#endif
}

// Values below 2 * LatencySubBuckets have a bucket each (shift 0). A value whose highest bit
// is e > LatencySubBucketBits is cut to its top LatencySubBucketBits + 1 bits: dropping
// `shift` low bits leaves a number in [64, 128), and each shift owns 64 buckets above the
// exact ones.
uint32_t BucketIndex(uint64_t nanoseconds) {
    const uint64_t value = nanoseconds < LatencyTopValue ? nanoseconds : LatencyTopValue;
    // `| 1` gives 0 the highest bit of 1, which puts it in bucket 0 without a branch.
    const uint32_t exponent = HighestBit(value | 1);
    const uint32_t shift = exponent > LatencySubBucketBits ? exponent - LatencySubBucketBits : 0;
    return shift * LatencySubBuckets + static_cast<uint32_t>(value >> shift);
}

struct BucketRange {
    uint64_t lowest;
    uint64_t width;
};

// The inverse of BucketIndex.
BucketRange RangeOf(uint32_t index) {
    if (index < 2 * LatencySubBuckets) return {index, 1};
    const uint32_t shift = index / LatencySubBuckets - 1;
    const uint64_t topBits = index % LatencySubBuckets + LatencySubBuckets;
    return {topBits << shift, uint64_t{1} << shift};
}

uint64_t Midpoint(uint32_t index) {
    const BucketRange range = RangeOf(index);
    return range.lowest + range.width / 2;
}

// ceil(count * partsPerMillion / 1,000,000) without a product that could leave 64 bits.
uint64_t RankOf(uint64_t count, uint32_t partsPerMillion) {
    const uint64_t parts = partsPerMillion < Million ? partsPerMillion : Million;
    const uint64_t rank = count / Million * parts + (count % Million * parts + Million - 1) / Million;
    return rank == 0 ? 1 : rank;
}

}  // namespace

void RecordLatency(LatencyHistogram& histogram, uint64_t nanoseconds) {
    ++histogram.buckets[BucketIndex(nanoseconds)];
    ++histogram.count;
    histogram.sum += nanoseconds;
    histogram.min = nanoseconds < histogram.min ? nanoseconds : histogram.min;
    histogram.max = nanoseconds > histogram.max ? nanoseconds : histogram.max;
}

void MergeLatency(LatencyHistogram& into, const LatencyHistogram& from) {
    for (uint32_t i = 0; i < LatencyBucketCount; ++i) into.buckets[i] += from.buckets[i];
    into.count += from.count;
    into.sum += from.sum;
    if (from.min < into.min) into.min = from.min;
    if (from.max > into.max) into.max = from.max;
}

void ResetLatency(LatencyHistogram& histogram) { histogram = LatencyHistogram{}; }

void LatencyDifference(LatencyHistogram& into, const LatencyHistogram& newer, const LatencyHistogram& older) {
    bool reset = newer.count < older.count || newer.sum < older.sum;
    for (uint32_t i = 0; i < LatencyBucketCount && !reset; ++i) reset = newer.buckets[i] < older.buckets[i];
    if (reset) {
        if (&into != &newer) into = newer;
        return;
    }
    uint32_t lowest = LatencyBucketCount;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < LatencyBucketCount; ++i) {
        into.buckets[i] = newer.buckets[i] - older.buckets[i];
        if (into.buckets[i] == 0) continue;
        if (lowest == LatencyBucketCount) lowest = i;
        highest = i;
    }
    const uint64_t newerMin = newer.min;
    const uint64_t newerMax = newer.max;
    into.count = newer.count - older.count;
    into.sum = newer.sum - older.sum;
    if (lowest == LatencyBucketCount) {
        into.min = UINT64_MAX;
        into.max = 0;
        return;
    }
    const BucketRange low = RangeOf(lowest);
    const BucketRange high = RangeOf(highest);
    // The top bucket also holds every value above its range: newer's max may be one of them.
    const uint64_t highestValue = highest == LatencyBucketCount - 1 ? UINT64_MAX : high.lowest + high.width - 1;
    into.min = low.lowest > newerMin ? low.lowest : newerMin;
    into.max = highestValue < newerMax ? highestValue : newerMax;
}

uint64_t ReportedLatency(uint64_t nanoseconds) { return Midpoint(BucketIndex(nanoseconds)); }

uint64_t LatencyPercentile(const LatencyHistogram& histogram, uint32_t partsPerMillion) {
    if (histogram.count == 0) return 0;
    const uint64_t rank = RankOf(histogram.count, partsPerMillion);
    // The lowest and highest samples are known exactly, whichever bucket holds them.
    if (rank == 1) return histogram.min;
    if (rank == histogram.count) return histogram.max;
    uint64_t seen = 0;
    uint32_t index = 0;
    for (; index < LatencyBucketCount - 1; ++index) {
        seen += histogram.buckets[index];
        if (seen >= rank) break;
    }
    // The midpoint can lie outside what was recorded: a bucket holding only the min, or
    // the top bucket holding values above it.
    const uint64_t value = Midpoint(index);
    if (value < histogram.min) return histogram.min;
    if (value > histogram.max) return histogram.max;
    return value;
}

LatencySummary SummariseLatency(const LatencyHistogram& histogram) {
    if (histogram.count == 0) return LatencySummary{};
    LatencySummary summary{};
    summary.count = histogram.count;
    summary.min = histogram.min;
    summary.max = histogram.max;
    const uint64_t remainder = histogram.sum % histogram.count;
    summary.mean = histogram.sum / histogram.count + (remainder >= histogram.count - remainder ? 1 : 0);
    summary.p50 = LatencyPercentile(histogram, 500000);
    summary.p90 = LatencyPercentile(histogram, 900000);
    summary.p99 = LatencyPercentile(histogram, 990000);
    summary.p999 = LatencyPercentile(histogram, 999000);
    return summary;
}

bool NextLatencyBucket(const LatencyHistogram& histogram, uint32_t& cursor, LatencyBucket& bucket) {
    for (; cursor < LatencyBucketCount; ++cursor) {
        if (histogram.buckets[cursor] == 0) continue;
        const BucketRange range = RangeOf(cursor);
        bucket.lowest = range.lowest;
        bucket.highest = range.lowest + range.width - 1;
        if (cursor == LatencyBucketCount - 1 && histogram.max > bucket.highest) bucket.highest = histogram.max;
        bucket.count = histogram.buckets[cursor];
        ++cursor;
        return true;
    }
    return false;
}

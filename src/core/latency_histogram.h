// The latency of every request of a run: recorded on the hot path, one histogram per
// stream, merged and summarised when the run ends. Portable.
//
// Buckets are log-linear over nanoseconds. Values below 128 ns have a bucket each. Above,
// each power of two [2^e, 2^(e+1)) is cut into 64 equal buckets, so no bucket is wider
// than 1/64 of its lowest value and its midpoint is within 1/128 (0.79 %) of any value it
// holds; below 1 µs no bucket is wider than 8 ns. The buckets reach 2^37 - 1 ns (137 s); a
// larger value is counted in the top bucket, and the exact max, min and sum are kept beside
// the buckets. That is 2048 counters: 16 KiB plus four words in a fixed array, so neither
// making nor recording allocates.
#pragma once

#include <cstdint>

inline constexpr uint32_t LatencySubBucketBits = 6;
inline constexpr uint32_t LatencySubBuckets = 1u << LatencySubBucketBits;  // per power of two
// The highest power of two with buckets of its own: [2^36, 2^37) ns, 68.7 s to 137.4 s.
inline constexpr uint32_t LatencyTopExponent = 36;
// 128 exact buckets, then 64 for each power of two from 2^7 to 2^36.
inline constexpr uint32_t LatencyBucketCount = (LatencyTopExponent - LatencySubBucketBits + 2) * LatencySubBuckets;
// The largest value counted where it belongs; anything above goes to the top bucket.
inline constexpr uint64_t LatencyTopValue = (uint64_t{1} << (LatencyTopExponent + 1)) - 1;

struct LatencyHistogram {
    uint64_t count = 0;
    uint64_t sum = 0;  // nanoseconds; exact while the total stays below 2^64 ns (584 years)
    uint64_t min = UINT64_MAX;
    uint64_t max = 0;
    uint64_t buckets[LatencyBucketCount] = {};
};

struct LatencySummary {
    uint64_t count;
    // Nanoseconds. min, max and mean are exact (mean rounded to the nearest nanosecond);
    // the percentiles are bucket midpoints as LatencyPercentile gives them.
    uint64_t min;
    uint64_t max;
    uint64_t mean;
    uint64_t p50;
    uint64_t p90;
    uint64_t p99;
    uint64_t p999;
};

// One non-empty bucket: the values it holds, both ends included, and how many were recorded.
struct LatencyBucket {
    uint64_t lowest;
    uint64_t highest;
    uint64_t count;
};

// O(1): one count-leading-zeros, no loop.
void RecordLatency(LatencyHistogram& histogram, uint64_t nanoseconds);

// Afterwards `into` is what it would be had it also recorded every value `from` recorded.
void MergeLatency(LatencyHistogram& into, const LatencyHistogram& from);

void ResetLatency(LatencyHistogram& histogram);

// Afterwards `into` holds what `newer` recorded after `older` was taken from the same
// histogram: each bucket's, the count's and the sum's difference, its min and max the ends
// of its lowest and highest non-empty buckets kept within newer's exact min and max (so
// exact whenever the extreme itself was recorded in between). A `newer` that holds less than
// `older` anywhere was reset in between (a new test, the end of a warm-up): `into` is then
// `newer` whole. `into` may be `newer` or `older`.
void LatencyDifference(LatencyHistogram& into, const LatencyHistogram& newer, const LatencyHistogram& older);

// The value reported for a recorded `nanoseconds`: the midpoint of its bucket, before any
// clamping to the recorded range. Exact below 128 ns.
uint64_t ReportedLatency(uint64_t nanoseconds);

// The value at rank r = ceil(p * count) in the sorted samples (at least rank 1), where p is
// `partsPerMillion` / 1,000,000: reported as its bucket's midpoint, clamped to [min, max].
// The first and last ranks give the exact min and max. 0 for an empty histogram. So p50
// of 1..10 is the 5th value and p90 of 1,000 values the 900th.
uint64_t LatencyPercentile(const LatencyHistogram& histogram, uint32_t partsPerMillion);

// All zeros for an empty histogram.
LatencySummary SummariseLatency(const LatencyHistogram& histogram);

// Walks the non-empty buckets from the lowest: start with `cursor` = 0 and call until it
// returns false. The top bucket's `highest` is the recorded max when larger values were
// counted in it.
bool NextLatencyBucket(const LatencyHistogram& histogram, uint32_t& cursor, LatencyBucket& bucket);

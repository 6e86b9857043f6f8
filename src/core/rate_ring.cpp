/*
 * Keeps a circular record of per-slot kilobytes and turns it into averages. The caller owns the
 * ring, its write index and both counts. The index names the slot to be written next, so the
 * newest sample sits just before it, and a flag for a sample has to be set after that sample is
 * stored and before the next one is.
 */
#include "core/rate_ring.h"

#include <cstddef>

#include "core/run_tables.h"

void AddRateSample(uint32_t* ring, uint32_t capacity, int32_t& writeIndex, uint32_t& graphCount,
                   uint32_t& testCount, uint32_t kilobytes) {
    if (capacity == 0) return;
    if (writeIndex < 0 || static_cast<uint32_t>(writeIndex) >= capacity) writeIndex = 0;
    ring[writeIndex] = kilobytes;
    if (static_cast<uint32_t>(++writeIndex) >= capacity) writeIndex = 0;
    // Both counts stop at the capacity, because a further sample overwrites the oldest: in a ring
    // of 3, the fourth sample leaves a count of 3.
    if (graphCount < capacity) ++graphCount;
    if (testCount < capacity) ++testCount;
}

void FlagNewestSample(uint8_t* flags, uint32_t capacity, int32_t writeIndex, bool value) {
    if (flags == nullptr || capacity == 0) return;
    // An index of 0 means the last store wrapped, so the newest sample is in the final slot: with
    // capacity 4, index 0 gives slot 3 and index 3 gives slot 2.
    const int64_t slot = writeIndex <= 0 || static_cast<uint32_t>(writeIndex) > capacity ? int64_t{capacity} - 1
                                                                                         : int64_t{writeIndex} - 1;
    flags[slot] = value ? 1 : 0;
}

uint64_t NewestSamplesMean(const uint32_t* ring, uint32_t capacity, int32_t writeIndex, uint32_t testCount,
                           uint32_t window) {
    uint32_t count = testCount < window ? testCount : window;
    if (count > capacity) count = capacity;
    if (count == 0) return 0;
    uint64_t sum = 0;
    int64_t slot = writeIndex;
    for (uint32_t i = 0; i < count; ++i) {
        // Stepping back before the read lets the index equal the capacity, as
        // AverageBytesPerSecond passes it.
        if (--slot < 0) slot += capacity;
        sum += ring[slot];
    }
    return sum / count;
}

uint32_t WholeSlotKilobytes(uint32_t kilobytes, uint32_t elapsedMs) {
    if (elapsedMs == 0 || elapsedMs >= SampleIntervalMs) return kilobytes;
    // 300 KB in 200 ms become 300 * 500 / 200 = 750 KB. The product needs 64 bits, and a quotient
    // too large for the result is clamped.
    const uint64_t perSlot = uint64_t{kilobytes} * SampleIntervalMs / elapsedMs;
    return perSlot > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(perSlot);
}

int64_t AverageBytesPerSecond(const std::vector<uint32_t>& slotKilobytes,
                              const std::vector<uint32_t>& slotMilliseconds) {
    std::vector<uint32_t> rates(slotKilobytes.size());
    for (size_t i = 0; i < rates.size(); ++i) {
        rates[i] = i < slotMilliseconds.size() ? WholeSlotKilobytes(slotKilobytes[i], slotMilliseconds[i])
                                               : slotKilobytes[i];
    }
    const auto count = static_cast<uint32_t>(rates.size());
    // The whole record is the ring: full, and written up to its end, as the window's ring of
    // the same rates would be.
    const uint64_t kilobytesPerSlot =
        NewestSamplesMean(rates.data(), count, static_cast<int32_t>(count), count, AverageRateSamples);
    return static_cast<int64_t>(kilobytesPerSlot) * BytesPerSecondPerKilobytePerSlot;
}

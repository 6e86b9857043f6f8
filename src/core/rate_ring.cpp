#include "core/rate_ring.h"

void AddRateSample(uint32_t* ring, uint32_t capacity, int32_t& writeIndex, uint32_t& graphCount,
                   uint32_t& testCount, uint32_t kilobytes) {
    if (capacity == 0) return;
    if (writeIndex < 0 || static_cast<uint32_t>(writeIndex) >= capacity) writeIndex = 0;
    ring[writeIndex] = kilobytes;
    if (static_cast<uint32_t>(++writeIndex) >= capacity) writeIndex = 0;
    if (graphCount < capacity) ++graphCount;
    if (testCount < capacity) ++testCount;
}

uint64_t NewestSamplesMean(const uint32_t* ring, uint32_t capacity, int32_t writeIndex, uint32_t testCount,
                           uint32_t window) {
    uint32_t count = testCount < window ? testCount : window;
    if (count > capacity) count = capacity;
    if (count == 0) return 0;
    uint64_t sum = 0;
    int64_t slot = writeIndex;
    for (uint32_t i = 0; i < count; ++i) {
        if (--slot < 0) slot += capacity;
        sum += ring[slot];
    }
    return sum / count;
}

int64_t AverageBytesPerSecond(const std::vector<uint32_t>& slotKilobytes) {
    const auto count = static_cast<uint32_t>(slotKilobytes.size());
    // The whole record is the ring: full, and written up to its end.
    const uint64_t kilobytesPerSlot = NewestSamplesMean(slotKilobytes.data(), count, static_cast<int32_t>(count),
                                                        count, AverageRateSamples);
    return static_cast<int64_t>(kilobytesPerSlot) * BytesPerSecondPerKilobytePerSlot;
}

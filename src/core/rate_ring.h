// The window's ring of rate samples, one slot per pixel column of the graph. Portable.
#pragma once

#include <cstdint>
#include <vector>

// The samples the readouts average: the current rate over the last second, the average
// over the last ten (two and twenty slots of 500 ms), of the current test only.
inline constexpr uint32_t CurrentRateSamples = 2;
inline constexpr uint32_t AverageRateSamples = 20;

// A slot's kilobytes as bytes per second: 1,024 bytes each, two slots of 500 ms a second.
inline constexpr int64_t BytesPerSecondPerKilobytePerSlot = 1024 * 2;

// Stores a sample in the slot at `writeIndex` and moves on, wrapping at the end; counts
// it for the graph and for the current test, up to the ring's capacity.
void AddRateSample(uint32_t* ring, uint32_t capacity, int32_t& writeIndex, uint32_t& graphCount,
                   uint32_t& testCount, uint32_t kilobytes);

// Beside the ring, a flag per slot (a warm-up's, for the graph): sets the one of the
// sample AddRateSample stored last, the slot before `writeIndex`. Nothing when `flags` is null.
void FlagNewestSample(uint8_t* flags, uint32_t capacity, int32_t writeIndex, bool value);

// The mean of the newest min(`testCount`, `window`) samples before `writeIndex`, walking
// backwards over the wrap; 0 when there are none.
uint64_t NewestSamplesMean(const uint32_t* ring, uint32_t capacity, int32_t writeIndex, uint32_t testCount,
                           uint32_t window);

// What a slot that moved `kilobytes` in `elapsedMs` would have moved in a whole slot: its
// rate, which the graph and the readouts show. A whole slot's kilobytes stay as they are;
// a slot cut short by a stop is not drawn as a dip for the time it did not run. An
// elapsedMs of 0 (a record that does not say) or of a slot and more is a whole slot.
uint32_t WholeSlotKilobytes(uint32_t kilobytes, uint32_t elapsedMs);

// The average as the window's readout takes it over a whole test's slots: the mean of the
// newest AverageRateSamples slots' WholeSlotKilobytes, in bytes per second. Slot i lasted
// slotMilliseconds[i]; a slot without an entry there counts as whole.
int64_t AverageBytesPerSecond(const std::vector<uint32_t>& slotKilobytes,
                              const std::vector<uint32_t>& slotMilliseconds);

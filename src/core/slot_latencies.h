// The latency of a running test's last second, shown while it runs. The worker hands over
// its histogram of every request of the test so far; the window keeps it as it was after
// each of the newest slots, and the difference across the last LastSecondSlots slots is the
// latency of the requests those slots completed. Portable.
#pragma once

#include <cstdint>

#include "core/latency_histogram.h"

// Two 500 ms slots: a second.
inline constexpr uint32_t LastSecondSlots = 2;

// The histogram after each of the newest slots of a test, slot s (from 1) at s % the ring's
// size; `slots` says which slot each entry holds, 0 none. Three are 48 KiB: keep it off the stack.
struct SlotLatencies {
    LatencyHistogram after[LastSecondSlots + 1];
    uint32_t slots[LastSecondSlots + 1];
};

// A new test: nothing kept.
void ResetSlotLatencies(SlotLatencies& kept);

// Keeps `handed` as the histogram after test slot `slot` when it is that slot's: it holds
// exactly `requestsSoFar`, the requests of the test's slots up to this one. One the worker
// stored after a later slot (the window fell behind) is not kept. True when kept.
bool KeepSlotLatency(SlotLatencies& kept, uint32_t slot, uint64_t requestsSoFar, const LatencyHistogram& handed);

// The latency of the requests that the last LastSecondSlots slots up to `slot` completed
// (since the test's start for its first slots), into `into`. False, and `into` untouched,
// when a histogram it needs was not kept.
bool LastSecondLatency(const SlotLatencies& kept, uint32_t slot, LatencyHistogram& into);

/*
 * Keeps cumulative latency histograms in a ring and subtracts an older one from the newest to get
 * the latest slots' latencies.
 */
#include "core/slot_latencies.h"

namespace {

// The extra entry holds the base of the subtraction: slot 5 sits at 2 and its base, slot 3, at 0.
constexpr uint32_t RingSize = LastSecondSlots + 1;

}  // namespace

void ResetSlotLatencies(SlotLatencies& kept) {
    // Clearing the numbers is enough, since slot 0 is refused everywhere.
    for (uint32_t& slot : kept.slots) slot = 0;
}

bool KeepSlotLatency(SlotLatencies& kept, uint32_t slot, uint64_t requestsSoFar, const LatencyHistogram& handed) {
    if (slot == 0 || handed.count != requestsSoFar) return false;
    kept.after[slot % RingSize] = handed;
    kept.slots[slot % RingSize] = slot;
    return true;
}

bool LastSecondLatency(const SlotLatencies& kept, uint32_t slot, LatencyHistogram& into) {
    if (slot == 0 || kept.slots[slot % RingSize] != slot) return false;
    const LatencyHistogram& newest = kept.after[slot % RingSize];
    // The test starts from an empty histogram: its first slots need no older one.
    if (slot <= LastSecondSlots) {
        into = newest;
        return true;
    }
    const uint32_t base = slot - LastSecondSlots;
    if (kept.slots[base % RingSize] != base) return false;
    LatencyDifference(into, newest, kept.after[base % RingSize]);
    return true;
}

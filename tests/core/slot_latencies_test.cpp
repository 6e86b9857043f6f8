#include "core/slot_latencies.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t Microsecond = 1000;

// One slot as the window receives it: the requests its sample counts, the latencies the
// worker recorded in it, and whether the histogram handed over with it was stored after a
// later slot (the window fell behind) or after a reset.
struct Slot {
    uint32_t requests;
    std::vector<uint64_t> latencies;
    bool handedLate = false;
};

struct Case {
    const char* name;
    std::vector<Slot> slots;
    // The newest slot's last second as the window sees it: shown or not, its count, min and max.
    bool shown;
    uint64_t count;
    uint64_t min;
    uint64_t max;
};

// Plays a test's slots to the window the way the worker hands them over, and returns what
// the window can say of the last second after the last one.
struct Played {
    bool shown;
    LatencyHistogram lastSecond;
};

void Play(const std::vector<Slot>& slots, SlotLatencies& kept, Played& played) {
    ResetSlotLatencies(kept);
    auto worker = std::make_unique<LatencyHistogram>();
    auto late = std::make_unique<LatencyHistogram>();
    uint64_t requestsSoFar = 0;
    for (uint32_t i = 0; i < slots.size(); ++i) {
        for (uint64_t v : slots[i].latencies) RecordLatency(*worker, v);
        requestsSoFar += slots[i].requests;
        const LatencyHistogram* handed = worker.get();
        if (slots[i].handedLate) {
            // The next slot's request was already recorded when the window looked.
            *late = *worker;
            RecordLatency(*late, 999 * Microsecond);
            handed = late.get();
        }
        KeepSlotLatency(kept, i + 1, requestsSoFar, *handed);
    }
    played.shown = LastSecondLatency(kept, static_cast<uint32_t>(slots.size()), played.lastSecond);
}

TEST(SlotLatencies, TheLastSecondIsTheNewestTwoSlots) {
    const std::vector<uint64_t> fast{10 * Microsecond, 11 * Microsecond};
    // 2^19 ns begins its bucket: it is the min it reports even when a faster request came before.
    const uint64_t Slow = 524288;
    const std::vector<uint64_t> slow{Slow};
    const Case cases[] = {
        {"NoSlotYet", {}, false, 0, 0, 0},
        {"FirstSlotCountsFromTheStart", {{2, fast}}, true, 2, 10 * Microsecond, 11 * Microsecond},
        {"SecondSlotCountsBoth", {{2, fast}, {1, slow}}, true, 3, 10 * Microsecond, Slow},
        // The first slot's fast requests have left the second that ends with the third slot.
        {"OlderSlotsLeave", {{2, fast}, {1, slow}, {1, slow}}, true, 2, Slow, Slow},
        {"EmptySlots", {{2, fast}, {0, {}}, {0, {}}}, true, 0, UINT64_MAX, 0},
        {"NoRequestsAtAll", {{0, {}}, {0, {}}, {0, {}}, {0, {}}}, true, 0, UINT64_MAX, 0},
        // A histogram from after a later slot is not taken as this one's.
        {"HandedLateIsNotShown", {{2, fast}, {1, slow}, {1, slow, true}}, false, 0, 0, 0},
        {"HandedLateLeavesNoBase", {{2, fast}, {1, slow, true}, {1, slow}, {1, slow}}, false, 0, 0, 0},
        {"CaughtUpAfterBeingLate", {{2, fast}, {1, slow, true}, {1, slow}, {1, slow}, {2, fast}}, true, 3,
         10 * Microsecond, Slow},
    };
    auto kept = std::make_unique<SlotLatencies>();
    auto played = std::make_unique<Played>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(c.slots, *kept, *played);
        ASSERT_EQ(played->shown, c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(played->lastSecond.count, c.count);
        EXPECT_EQ(played->lastSecond.min, c.min);
        EXPECT_EQ(played->lastSecond.max, c.max);
    }
}

// Each test starts from an empty histogram: what the last test kept says nothing of the
// next one, whose first slots hold fewer requests than the last test's did.
TEST(SlotLatencies, ANewTestKeepsNothingOfTheLastOne) {
    auto kept = std::make_unique<SlotLatencies>();
    auto played = std::make_unique<Played>();
    const std::vector<uint64_t> many(50, 40 * Microsecond);
    Play({{50, many}, {50, many}, {50, many}}, *kept, *played);
    ASSERT_TRUE(played->shown);
    EXPECT_EQ(played->lastSecond.count, 100u);

    Play({{1, {7 * Microsecond}}}, *kept, *played);
    ASSERT_TRUE(played->shown);
    EXPECT_EQ(played->lastSecond.count, 1u);
    EXPECT_EQ(played->lastSecond.max, 7 * Microsecond);

    // Without the reset, slot 3 of the last test would serve as a base it is not.
    auto next = std::make_unique<LatencyHistogram>();
    RecordLatency(*next, 7 * Microsecond);
    ResetSlotLatencies(*kept);
    EXPECT_FALSE(LastSecondLatency(*kept, 3, played->lastSecond)) << "nothing kept after a reset";
    EXPECT_FALSE(KeepSlotLatency(*kept, 0, 0, *next)) << "there is no slot 0";
}

}  // namespace

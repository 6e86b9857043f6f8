/*
 * Checks the texts made from a check's progress and from its result. Fill and read-back each take
 * half of the total, so the percentage starts again for the second while the time left covers
 * both. The result line is built from a hand-made tally and sweep, and gains its rates once the
 * sweep is complete.
 */
#include "ui/check_window_text.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t MiB = 1 << 20;

TEST(CheckPositionText, ShowsThePhaseHowFarAndTheTimeLeft) {
    // The time left is rounded down: 101 MiB in 1000 slots (500 s) leaves 99 MiB, about 490.1 s,
    // shown as 08:10. Minutes run on past 59, so 7000 s is 116:40.
    const struct {
        CheckPhase phase;
        uint64_t done;
        uint64_t total;
        uint32_t slots;
        const char16_t* shown;
    } cases[] = {
        {CheckPhase::ProbeWrite, 0, 200 * MiB, 0, u"探测"},
        {CheckPhase::ProbeRead, 0, 200 * MiB, 0, u"探测"},
        {CheckPhase::Fill, 0, 200 * MiB, 0, u"写 0%"},  // nothing moved yet: no time
        // 50 MiB in 10 slots (5 s): 150 MiB more take 15 s.
        {CheckPhase::Fill, 50 * MiB, 200 * MiB, 10, u"写 50% 00:15"},
        {CheckPhase::ReadBack, 100 * MiB, 200 * MiB, 20, u"读 0% 00:10"},
        {CheckPhase::ReadBack, 110 * MiB, 200 * MiB, 2, u"读 10% 00:00"},
        {CheckPhase::ReadBack, 101 * MiB, 200 * MiB, 1000, u"读 1% 08:10"},
        {CheckPhase::Done, 200 * MiB, 200 * MiB, 40, u"读 100%"},
        // A target of terabytes: no overflow on the way to the time left.
        {CheckPhase::Fill, 1ull << 40, 8ull << 40, 2000, u"写 25% 116:40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckPositionText(c.phase, c.done, c.total, c.slots), c.shown)
            << static_cast<int>(c.phase) << " " << c.done;
    }
}

ReadBackTally Tally(uint64_t good) {
    ReadBackTally tally = EmptyReadBackTally();
    tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)] = good;
    tally.checkedBytes = good;
    return tally;
}

TEST(CheckFiguresText, VerdictAndRateOnOneLine) {
    PositionRates sweep = StartPositionRates(0, 100 * MiB);
    EXPECT_EQ(CheckFiguresText(Tally(100 * MiB), 100 * MiB, false, sweep), u"all 104857600 bytes verified (100.0 MB)")
        << "a fill that did not reach the end has no rate";
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
        // 1 MiB in 10000 microseconds is 100 MB/s and in 100000 it is 10 MB/s, so the rate drops
        // where zone 40 starts, at 40.0 MB.
        AddSweepSlot(sweep, ZoneStart(sweep, zone), ZoneStart(sweep, zone + 1), MiB, zone < 40 ? 10000 : 100000);
    }
    sweep.complete = true;
    ReadBackTally bad = Tally(96 * MiB);
    bad.bytes[static_cast<uint32_t>(BlockVerdict::Aliased)] = 4 * MiB;
    bad.firstBadOffset = 64 * MiB;
    bad.firstBadKind = BlockVerdict::Aliased;
    EXPECT_EQ(CheckFiguresText(bad, 100 * MiB, false, sweep),
              u"100663296 of 104857600 bytes read back their own data (96.0 MB of 100.0 MB); first bad offset "
              u"67108864 (64.0 MB): aliased    100.0 MB/s for the first 40.0 MB, then 10.0 MB/s; slowest 10.0 MB/s "
              u"at 40% (40.0 MB)");
}

}  // namespace

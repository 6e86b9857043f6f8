/*
 * Pins the exact text the check report functions build from records filled in by hand: verdict
 * lines from a ReadBackTally, a progress line from a phase and its counts, and a rate verdict, SVG
 * and series from a PositionRates sweep. Verdict and progress lines are compared whole, so a
 * change in wording, rounding or the closing \r\n fails here.
 */
#include "cli/check_report.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t MiB = 1 << 20;

// Counts the good bytes as all the bytes checked, so a case that adds bad blocks must raise
// checkedBytes itself to keep it the sum of the kinds: 32 + 96 = 128 MiB below.
ReadBackTally Tally(uint64_t good) {
    ReadBackTally tally = EmptyReadBackTally();
    tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)] = good;
    tally.checkedBytes = good;
    return tally;
}

TEST(CheckReport, VerdictSaysWhatTheDriveHolds) {
    EXPECT_EQ(CheckVerdictLines(Tally(128 * MiB), 128 * MiB, false),
              std::vector<std::u16string>{u"check: all 134217728 bytes verified (128.0 MB)\r\n"});

    // A drive of 32 MiB that claims 128: after the fill, offset 0 holds the data of 96 MiB.
    ReadBackTally wrapped = Tally(32 * MiB);
    wrapped.checkedBytes = 128 * MiB;
    wrapped.bytes[static_cast<uint32_t>(BlockVerdict::Aliased)] = 96 * MiB;
    wrapped.firstBadOffset = 0;
    wrapped.firstBadKind = BlockVerdict::Aliased;
    wrapped.aliasedAt = 0;
    wrapped.aliasedFrom = 96 * MiB;
    EXPECT_EQ(CheckVerdictLines(wrapped, 128 * MiB, false),
              (std::vector<std::u16string>{
                  u"check: 33554432 of 134217728 bytes read back their own data (32.0 MB of 128.0 MB); first bad "
                  u"offset 0 (0.0 B): aliased\r\n",
                  u"check: bad blocks held data written for another offset (aliased) 96.0 MB\r\n",
                  u"check: offset 0 (0.0 B) holds the data written for offset 100663296 (96.0 MB)\r\n"}));

    ReadBackTally probe = Tally(3 * MiB);
    probe.checkedBytes = 4 * MiB;
    probe.bytes[static_cast<uint32_t>(BlockVerdict::Lost)] = MiB / 2;
    probe.bytes[static_cast<uint32_t>(BlockVerdict::ReadError)] = MiB / 2;
    // A position on the target, not a count, so it may lie past the 4 MiB probed.
    probe.firstBadOffset = 5 * MiB;
    probe.firstBadKind = BlockVerdict::Lost;
    EXPECT_EQ(CheckVerdictLines(probe, 128 * MiB, true),
              (std::vector<std::u16string>{
                  u"check: the probe found bad blocks and ended the check: 3145728 of 4194304 probed bytes read "
                  u"back their own data (3.0 MB of 4.0 MB); first bad offset 5242880 (5.0 MB): lost\r\n",
                  u"check: bad blocks held no data of this test (lost) 512.0 KB, read errors 512.0 KB\r\n"}));
}

TEST(CheckReport, ProgressShowsThePhaseAndTheTimeLeft) {
    EXPECT_EQ(CheckProgressLine(CheckPhase::ProbeWrite, 0, 200 * MiB, 0), u"check: probe\r\n");
    // The 200 MiB total spans both passes, 100 MiB each: the percentage is of the pass, the time
    // left of the whole. At 0 bytes there is no rate to derive a time from.
    EXPECT_EQ(CheckProgressLine(CheckPhase::Fill, 0, 200 * MiB, 0), u"check: write 0%\r\n");
    // 50 MiB in 10 slots (5 s): 150 MiB more take 15 s.
    EXPECT_EQ(CheckProgressLine(CheckPhase::Fill, 50 * MiB, 200 * MiB, 10), u"check: write 50%, 15s left\r\n");
    EXPECT_EQ(CheckProgressLine(CheckPhase::ReadBack, 110 * MiB, 200 * MiB, 2), u"check: read back 10%, 0s left\r\n");
    // 101 MiB took 500 s, so the other 99 MiB need about 490 s, or 8m10s.
    EXPECT_EQ(CheckProgressLine(CheckPhase::ReadBack, 101 * MiB, 200 * MiB, 1000), u"check: read back 1%, 8m10s left\r\n");
}

TEST(CheckReport, RateAcrossTheTargetAndItsDrop) {
    PositionRates sweep = StartPositionRates(0, 100 * MiB);
    EXPECT_EQ(RateVerdictLine(sweep), u"");  // not swept to the end
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
        // 1 MiB per zone: 100 MiB/s for the first 40, then 10 MiB/s; the slowest at 70 %.
        const uint64_t microseconds = zone < 40 ? 10000 : zone == 70 ? 200000 : 100000;
        // The last round asks for the start of the zone after the last, which has to be the end of
        // the target.
        AddSweepSlot(sweep, ZoneStart(sweep, zone), ZoneStart(sweep, zone + 1), MiB, microseconds);
    }
    sweep.complete = true;
    // 9.9 fits the mean of the 60 later zone rates, 595 / 60; 60 MiB over their 6.1 s would give
    // 9.8.
    EXPECT_EQ(RateVerdictLine(sweep),
              u"rate: 100.0 MB/s for the first 40.0 MB, then 9.9 MB/s; slowest 5.0 MB/s at 70% (70.0 MB)\r\n");
    const std::string svg = RateSvg(sweep, "velmora-cli check /dev/<x>");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("check /dev/&lt;x&gt;"), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_NE(svg.find("drop: 100.0 MB/s to 9.9 MB/s"), std::string::npos);
    EXPECT_EQ(RateSeriesLine(sweep).rfind(u"rates (offset, bytes/s): 0 104857600, 1048576 104857600,", 0), 0u);
}

}  // namespace

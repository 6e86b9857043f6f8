/*
 * Runs the worker loop on a simulated drive that can wrap, drop, misplace or fail requests, and
 * checks how the read-back tally describes it. A rig joins the clock, disk, worker and state; a
 * test first sets the drive's faults, then calls Run, then reads the worker's progress. The
 * whole-target check writes and reads a sparse grid of probe blocks and ends there if one is bad;
 * otherwise it fills the target and reads all of it back. The last tests use the same rig for a
 * repeated verify and for write rates by position.
 */
#include "engine/whole_target_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/fake_engine.h"
#include "engine/lying_disk.h"
#include "engine/worker_loop.h"

namespace {

constexpr int64_t MiB = 1 << 20;
// The size the drive reports. The tests make it misbehave from some lower offset on.
constexpr int64_t Claimed = 8 * MiB;

// A check (or another test) run by the worker on a lying drive until it ends by itself.
struct CheckRig {
    explicit CheckRig(TestMode mode = Check, uint32_t blockSize = 4096, uint32_t streams = 1)
        : disk(clock, Claimed) {
        worker.settings = TestSettings{};
        worker.settings.mode = mode;
        worker.settings.blockSize = blockSize;
        worker.settings.blockSizeIndex = FindBlockSizeRow(blockSize);
        worker.settings.streamCount = streams;
        worker.target = TargetOpening{true, 0, Claimed, 512};
    }
    // Runs until the check has ended by itself (or, for a timed test, its time is up).
    void Run() {
        // The Quit lies so far ahead on the scripted clock that the test ends by itself first.
        worker.commands.assign({{clock.now, Start}, {clock.now + 100000000u, Quit}});
        EXPECT_EQ(RunWorker(worker, disk, state), 0);
    }
    const ReadBackTally& Found() const { return worker.progress.readBack; }
    uint64_t Bytes(BlockVerdict verdict) const { return Found().bytes[static_cast<uint32_t>(verdict)]; }

    // Must stay above disk and worker: members are initialized in the order they are declared, and
    // both are built on the clock.
    ScriptedClock clock;
    LyingDisk disk;
    FakeWorker worker{clock};
    WorkerState state{};
};

// Tells a test that ended by itself from one that was stopped, which logs no such entry.
bool Finished(const FakeWorker& worker) {
    return std::find(worker.log.begin(), worker.log.end(), "finished") != worker.log.end();
}

TEST(WholeTargetCheck, AnHonestDriveHoldsEveryByte) {
    CheckRig rig(Check, 65536, 4);
    rig.Run();
    EXPECT_TRUE(Finished(rig.worker));
    EXPECT_EQ(rig.worker.progress.checkPhase, CheckPhase::Done);
    EXPECT_FALSE(rig.worker.progress.checkEndedByProbe);
    EXPECT_EQ(rig.Bytes(BlockVerdict::Good), uint64_t{Claimed});
    EXPECT_EQ(BadBytes(rig.Found()), 0u);
    EXPECT_EQ(rig.Found().firstBadOffset, -1);
    EXPECT_EQ(rig.worker.progress.errorCount, 0u);
    EXPECT_EQ(rig.worker.progress.checkBytesDone, rig.worker.progress.checkBytesTotal);
    // The probe's blocks, then every block once each way.
    EXPECT_EQ(rig.disk.writes, rig.disk.reads);
    EXPECT_EQ(rig.disk.writes, 128u + rig.state.run.check.probeCount);
    EXPECT_TRUE(rig.worker.progress.sweep.complete);
}

TEST(WholeTargetCheck, TheProbeEndsTheCheckOnADriveThatWrapsOnItsGrid) {
    CheckRig rig(Check, 65536);
    rig.disk.aliasPast = 2 * MiB;
    rig.Run();
    EXPECT_TRUE(Finished(rig.worker));
    EXPECT_TRUE(rig.worker.progress.checkEndedByProbe);
    // 2 MiB is a multiple of the probe's 32 KiB spacing, so probe blocks overwrite each other and
    // the fault shows before any fill.
    EXPECT_EQ(rig.disk.writes, rig.state.run.check.probeCount);  // no fill
    EXPECT_EQ(rig.Found().firstBadKind, BlockVerdict::Aliased);
    EXPECT_EQ(rig.Found().firstBadOffset, 2 * MiB);  // the lowest probe block past the real size
    EXPECT_EQ(MainBadKind(rig.Found()), BlockVerdict::Aliased);
    // The two offsets lie a whole number of 2 MiB apart. Comparing remainders leaves open how many
    // times the drive wrapped between them.
    EXPECT_EQ(rig.Found().aliasedFrom % (2 * MiB), rig.Found().aliasedAt % (2 * MiB));
}

TEST(WholeTargetCheck, AfterAFullFillTheBytesVerifiedAreTheRealSize) {
    // 2 MiB + 12 KiB: no probe block (4 KiB every 32 KiB) lands on another, so the fill
    // has to find it. The last write to each real place is the one that reads back right.
    constexpr int64_t Real = 2 * MiB + 12 * 1024;
    CheckRig rig(Check, 4096, 2);
    rig.disk.aliasPast = Real;
    rig.Run();
    // Wrapping once, twice or three times moves a block by 12, 24 or 36 KiB against the 32 KiB
    // grid. The nearest miss is 4 KiB, just the size of a probe block.
    EXPECT_FALSE(rig.worker.progress.checkEndedByProbe);
    EXPECT_EQ(rig.Bytes(BlockVerdict::Good), uint64_t{Real});
    EXPECT_EQ(rig.Bytes(BlockVerdict::Aliased), uint64_t{Claimed - Real});
    EXPECT_EQ(rig.Found().firstBadOffset, 0);
    EXPECT_EQ(rig.Found().firstBadKind, BlockVerdict::Aliased);
    EXPECT_EQ(rig.Found().aliasedAt, 0);
    // Real is 2,109,440 bytes, so 3 * Real = 6,328,320 is still within 8 MiB and 4 * Real is not.
    EXPECT_EQ(rig.Found().aliasedFrom, 3 * Real);  // the highest offset that maps onto 0
}

struct LieCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*lie)(LyingDisk&);
    bool endedByProbe;
    int64_t firstBadOffset;
    BlockVerdict firstBadKind;
    BlockVerdict mainKind;
    uint64_t goodBytes;  // of a full check; 0: not checked
};

TEST(WholeTargetCheck, ClassifiesWhatALyingDriveDid) {
    const LieCase cases[] = {
        {"writes past 5 MiB are dropped", [](LyingDisk& d) { d.dropPast = 5 * MiB; }, true, 5 * MiB,
         BlockVerdict::Lost, BlockVerdict::Lost, 0},
        {"one write lands 4 KiB early", [](LyingDisk& d) {
             // The write meant for MiB + 8192 lands on the block before it, which was already
             // written. That block now holds the wrong data and its own place never gets any, so
             // two blocks of 4,096 bytes are bad.
             d.misdirectAt = MiB + 8192;
             d.misdirectBy = -4096;
         },
         false, MiB + 4096, BlockVerdict::Misdirected, BlockVerdict::Misdirected, uint64_t{Claimed} - 8192},
        {"one write lands 4 KiB late and is written over", [](LyingDisk& d) { d.misdirectAt = MiB + 8192; }, false,
         MiB + 8192, BlockVerdict::Lost, BlockVerdict::Lost, uint64_t{Claimed} - 4096},
        {"a block between the probe's fails to read", [](LyingDisk& d) {
             // This is one 4 KiB block, 8 KiB past a multiple of 32 KiB, so the probe passes it by
             // and only the full read-back meets it.
             d.readErrorFrom = 6 * MiB + 8192;
             d.readErrorTo = 6 * MiB + 12288;
         },
         false, 6 * MiB + 8192, BlockVerdict::ReadError, BlockVerdict::ReadError, uint64_t{Claimed} - 4096},
        {"a probe block fails to read", [](LyingDisk& d) {
             // 6 MiB is on the probe's grid, and one unreadable sector is enough to fail its
             // block.
             d.readErrorFrom = 6 * MiB;
             d.readErrorTo = 6 * MiB + 512;
         },
         true, 6 * MiB, BlockVerdict::ReadError, BlockVerdict::ReadError, 0},
    };
    for (const LieCase& c : cases) {
        // A new rig for each case, as faults and tallies would otherwise carry over.
        CheckRig rig(Check, 4096, 3);
        c.lie(rig.disk);
        rig.Run();
        EXPECT_TRUE(Finished(rig.worker)) << c.what;
        EXPECT_EQ(rig.worker.progress.checkEndedByProbe, c.endedByProbe) << c.what;
        EXPECT_EQ(rig.Found().firstBadOffset, c.firstBadOffset) << c.what;
        EXPECT_EQ(rig.Found().firstBadKind, c.firstBadKind) << c.what;
        EXPECT_EQ(MainBadKind(rig.Found()), c.mainKind) << c.what;
        if (c.goodBytes != 0) {
            EXPECT_EQ(rig.Bytes(BlockVerdict::Good), c.goodBytes) << c.what;
        }
    }
}

TEST(WholeTargetCheck, AStopEndsItLikeAnyTest) {
    CheckRig rig(Check, 4096);
    const uint32_t start = rig.clock.now;
    // Stop comes due while the check is still under way, so the worker returns normally but the
    // phase never reaches Done.
    rig.worker.commands.assign({{start, Start}, {start + 3000, Stop}, {start + 3000, Quit}});
    EXPECT_EQ(RunWorker(rig.worker, rig.disk, rig.state), 0);
    EXPECT_FALSE(Finished(rig.worker));
    EXPECT_NE(rig.worker.progress.checkPhase, CheckPhase::Done);
}

TEST(StampedVerify, AWriteLostOnALaterSweepReadsBackStale) {
    // 8 MiB in 64 KiB blocks: the first sweep is 128 writes; on the second, writes past
    // 5 MiB are dropped and leave the first sweep's stamps.
    CheckRig rig(WriteReadVerify, 65536);
    rig.worker.settings.durationMs = 2000;
    rig.disk.dropPast = 5 * MiB;
    rig.disk.dropAfterWrites = 128;
    rig.Run();
    EXPECT_GT(rig.worker.progress.errorCount, 0u);
    EXPECT_EQ(rig.Found().firstBadOffset, 5 * MiB);
    // Stale and not Lost: the block still holds a valid stamp, only an older one.
    EXPECT_EQ(rig.Found().firstBadKind, BlockVerdict::Stale);
}

TEST(SweepRate, TheCheckFindsWhereItsFillSlowsDown) {
    CheckRig rig(Check, 65536);
    // 20 ms a request makes 50 requests a second, or 3,276,800 bytes; the 100 ms past the middle
    // make 10, or 655,360.
    rig.disk.msPerRequest = 20;
    rig.disk.slowPast = 4 * MiB;
    rig.disk.slowMsPerRequest = 100;
    rig.Run();
    const PositionRates& sweep = rig.worker.progress.sweep;
    ASSERT_TRUE(sweep.complete);
    std::vector<uint64_t> rates;
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) rates.push_back(ZoneRate(sweep, zone));
    const RateDrop drop = FindRateDrop(rates.data(), PositionZoneCount);
    // Without a drop the zone and rates below mean nothing, so the test stops here.
    ASSERT_TRUE(drop.found);
    EXPECT_GE(drop.zone, 40u);
    EXPECT_LE(drop.zone, 50u);
    // 64 KiB per 20 ms before, per 100 ms after, within a slot's rounding.
    EXPECT_NEAR(static_cast<double>(drop.before), 65536 * 50.0, 65536 * 50.0 * 0.15);
    EXPECT_NEAR(static_cast<double>(drop.after), 65536 * 10.0, 65536 * 10.0 * 0.15);
}

TEST(SweepRate, ASequentialTestKeepsItsFirstSweepOnly) {
    CheckRig rig(Write, 65536);
    // One sweep is 96 writes of 20 ms and 32 of 100 ms, about 5.1 s, so 30 s hold more than five.
    rig.worker.settings.durationMs = 30000;
    rig.disk.msPerRequest = 20;
    rig.disk.slowPast = 6 * MiB;
    rig.disk.slowMsPerRequest = 100;
    rig.Run();
    const PositionRates& sweep = rig.worker.progress.sweep;
    ASSERT_TRUE(sweep.complete);
    uint64_t bytes = 0;
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) bytes += sweep.bytes[zone];
    // Later sweeps would push the sum above the size of the target.
    EXPECT_EQ(bytes, uint64_t{Claimed});
}

}  // namespace

// A write test's read/write mix: the share of reads, the figures kept per kind, that a
// mixed read is compared with nothing, and that the seed alone decides which requests read.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/mix_draw.h"
#include "engine/fake_engine.h"
#include "engine/pass_pipeline.h"
#include "engine/pass_steps.h"
#include "engine/worker_loop.h"

namespace {

constexpr int64_t TargetSize = 1 << 20;
constexpr uint32_t Block = 4096;

// Large: it holds a pass record for every lane there can be.
std::unique_ptr<TestRun> MakeMixRun(uint32_t readPercent, bool random, uint32_t streams, uint32_t depth,
                                    uint64_t runId) {
    auto run = std::make_unique<TestRun>();
    run->mode = Write;
    run->streamCount = streams;
    run->depth = depth;
    run->blockSize = Block;
    run->targetSize = TargetSize;
    run->sectorSize = 512;
    run->stamped = true;
    run->runId = runId;
    run->mixReadPercent = readPercent;
    run->verifyFindings = EmptyReadBackTally();
    run->random = random;
    if (random) run->offsets = StartRandomOffsets(runId, 0, TargetSize, Block);
    return run;
}

struct KindCounts {
    uint64_t reads = 0;
    uint64_t writes = 0;
};

// What the disk was asked for, leaving out the requests still in flight (not yet counted).
KindCounts CompletedKinds(const FakeDisk& disk) {
    KindCounts counts;
    for (const FakeRequest& r : disk.requests) ++(r.kind == TransferKind::Read ? counts.reads : counts.writes);
    for (const FakeRequest& r : disk.InFlightRequests()) --(r.kind == TransferKind::Read ? counts.reads : counts.writes);
    return counts;
}

}  // namespace

TEST(ReadWriteMix, ReadsTheirShareOfManyRequests) {
    struct Case {
        uint32_t percent;
        bool random;
    };
    const Case cases[] = {{70, false}, {70, true}, {30, false}, {5, true}, {95, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent * 10 + c.random);
        ScriptedClock clock;
        FakeDisk disk(clock, TargetSize, Block);
        disk.keepLog = false;
        auto run = MakeMixRun(c.percent, c.random, 4, 2, 12345);
        AdvanceUntilCounted(disk, *run, 1250);  // 10,000 requests on 8 lanes
        const KindCounts counts = CompletedKinds(disk);
        const double share = 100.0 * static_cast<double>(counts.reads) / static_cast<double>(counts.reads + counts.writes);
        EXPECT_NEAR(share, c.percent, 2.0);
    }
}

// Whatever the mix and the access, the kinds split the test's own figures exactly.
TEST(ReadWriteMix, FiguresPerKindAddUpToTheTotal) {
    struct Case {
        uint32_t percent;
        bool random;
        uint32_t depth;
    };
    const Case cases[] = {{70, false, 1}, {70, true, 4}, {1, false, 2}, {50, true, 1}, {100, false, 1}, {100, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent * 100 + c.random * 10 + c.depth);
        ScriptedClock clock;
        FakeDisk disk(clock, TargetSize, Block);
        disk.keepLog = false;
        disk.msPerRequest = 1;
        auto run = MakeMixRun(c.percent, c.random, 3, c.depth, 99);
        AdvanceUntilCounted(disk, *run, 300);
        const KindCounts counts = CompletedKinds(disk);
        EXPECT_EQ(run->reads.requests, counts.reads);
        EXPECT_EQ(run->writes.requests, counts.writes);
        EXPECT_EQ(run->reads.requests + run->writes.requests, run->slotRequests);
        EXPECT_EQ(run->reads.bytes + run->writes.bytes, run->bytesCounted);
        EXPECT_EQ(run->reads.latency.count, run->reads.requests);
        EXPECT_EQ(run->writes.latency.count, run->writes.requests);
        EXPECT_EQ(run->reads.latency.sum + run->writes.latency.sum, run->latency.sum);
        EXPECT_NE(run->reads.bytes, 0u);
        if (c.percent == 100) {
            EXPECT_EQ(counts.writes, 0u);
            EXPECT_EQ(run->writes.bytes, 0u);
        } else {
            EXPECT_NE(run->writes.bytes, 0u);
        }
    }
}

// A pass counts its bytes only once all its requests have ended: the reads' bytes must be
// those of the counted passes, not of whatever read completed.
TEST(ReadWriteMix, AFailedPassCountsNoBytesOfEitherKind) {
    ScriptedClock clock;
    FakeDisk disk(clock, TargetSize, Block);
    disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        outcome.succeeds = r.serial % 7 != 3;
        return outcome;
    };
    auto run = MakeMixRun(50, false, 4, 1, 7);
    AdvanceUntilCounted(disk, *run, 40);
    EXPECT_NE(run->errorCount, 0u);
    EXPECT_EQ(run->reads.bytes + run->writes.bytes, run->bytesCounted);
    EXPECT_EQ(run->reads.bytes % Block, 0u);
}

// 0 is no mix: every request writes, as a write test always did, and no kind is counted;
// 100 reads only: the target is left as it was.
TEST(ReadWriteMix, NoneAndAllAreTheEdges) {
    ScriptedClock clock;
    FakeDisk none(clock, TargetSize, Block);
    auto noMix = MakeMixRun(0, true, 4, 1, 5);
    AdvanceUntilCounted(none, *noMix, 50);
    EXPECT_EQ(CompletedKinds(none).reads, 0u);
    EXPECT_EQ(noMix->reads.requests + noMix->writes.requests, 0u);
    EXPECT_EQ(noMix->reads.bytes + noMix->writes.bytes, 0u);

    FakeDisk all(clock, TargetSize, Block);
    const std::vector<uint8_t> before = all.contents;
    auto allReads = MakeMixRun(100, false, 4, 1, 5);
    AdvanceUntilCounted(all, *allReads, 50);
    EXPECT_EQ(CompletedKinds(all).writes, 0u);
    EXPECT_TRUE(all.contents == before);
    EXPECT_EQ(allReads->reads.bytes, allReads->bytesCounted);
}

// Nothing known was written where a mixed read reads: data that is neither stamped nor the
// pattern, or a read that comes back changed, is no finding and no error.
TEST(ReadWriteMix, ReadsAreNeverCompared) {
    for (const bool random : {false, true}) {
        SCOPED_TRACE(random);
        ScriptedClock clock;
        FakeDisk disk(clock, TargetSize, Block);
        disk.script = [](const FakeRequest& r) {
            FakeOutcome outcome;
            outcome.corruptReadBack = r.kind == TransferKind::Read;
            return outcome;
        };
        auto run = MakeMixRun(60, random, 2, 2, 3);
        AdvanceUntilCounted(disk, *run, 200);
        EXPECT_NE(run->reads.requests, 0u);
        EXPECT_EQ(run->errorCount, 0u);
        EXPECT_LT(run->verifyFindings.firstBadOffset, 0);
    }
}

// Each lane's kinds, pass by pass, in the order it issued them.
using LaneKinds = std::map<uint32_t, std::vector<std::pair<int64_t, TransferKind>>>;

LaneKinds RunKinds(uint64_t runId, bool reverseCompletions) {
    ScriptedClock clock;
    FakeDisk disk(clock, TargetSize, Block);
    disk.keepLog = false;
    if (reverseCompletions) {
        disk.completionOrder = [](const std::vector<uint32_t>& active) { return active.back(); };
    }
    auto run = MakeMixRun(50, true, 4, 2, runId);
    AdvanceUntilCounted(disk, *run, 100);
    LaneKinds kinds;
    for (const FakeRequest& r : disk.requests) kinds[r.stream].emplace_back(r.offset, r.kind);
    // Lanes run ahead of each other by different amounts: compare what every lane has done.
    size_t shortest = SIZE_MAX;
    for (const auto& [lane, list] : kinds) shortest = std::min(shortest, list.size());
    for (auto& [lane, list] : kinds) list.resize(shortest);
    return kinds;
}

// The same seed reads the same blocks, whatever order the disk completes them in; another
// seed reads others.
TEST(ReadWriteMix, TheSeedAloneDecidesWhichRequestsRead) {
    const LaneKinds first = RunKinds(2024, false);
    EXPECT_EQ(RunKinds(2024, false), first);
    EXPECT_EQ(RunKinds(2024, true), first);
    EXPECT_NE(RunKinds(2025, false), first);
}

TEST(MixDraw, EdgesAndRepeats) {
    for (uint64_t sequence = 0; sequence < 500; ++sequence) {
        EXPECT_FALSE(MixDrawsRead(1, sequence, 3, 0));
        EXPECT_TRUE(MixDrawsRead(1, sequence, 3, 100));
        EXPECT_EQ(MixDrawsRead(8, sequence, 3, 50), MixDrawsRead(8, sequence, 3, 50));
    }
}

// Through the worker: only a write test mixes, and the figures it stores per kind are the
// test's after its warm-up, adding up to what it stored in all.
TEST(ReadWriteMix, TheWorkerMixesOnlyAWriteTestAndStoresItsKinds) {
    const TestMode modes[] = {Write, Read, WriteRead, WriteReadVerify};
    for (const TestMode mode : modes) {
        SCOPED_TRACE(mode);
        ScriptedClock clock;
        FakeDisk disk(clock, 1 << 24, 1 << 20, true);
        FakeWorker worker{clock};
        worker.target.targetSize = 1 << 24;
        worker.settings.mode = mode;
        worker.settings.blockSize = Block;
        worker.settings.streamCount = 2;
        worker.settings.warmupMs = 1000;
        worker.settings.durationMs = 1000;
        worker.settings.mixReadPercent = 70;
        disk.msPerRequest = 10;
        disk.keepLog = false;
        auto state = std::make_unique<WorkerState>();
        worker.commands.assign({{1000, Start}, {90000, Stop}, {90000, Quit}});
        RunWorker(worker, disk, *state);
        uint64_t testRequests = 0;
        for (const RateSample& s : worker.samples) {
            if (!s.warmup) testRequests += s.requests;
        }
        ASSERT_NE(testRequests, 0u);
        if (mode != Write) {
            EXPECT_EQ(worker.kindFiguresStored, 0u);
            if (mode != Read) {
                // Every read is a read-back: one per write, but for writes whose read-back
                // the stop left unissued.
                uint64_t reads = 0;
                for (const FakeRequest& r : disk.requests) reads += r.kind == TransferKind::Read;
                const uint64_t writes = disk.requests.size() - reads;
                EXPECT_LE(reads, writes);
                EXPECT_LE(writes, reads + 2);
            }
            continue;
        }
        EXPECT_NE(worker.kindFiguresStored, 0u);
        EXPECT_NE(worker.reads.requests, 0u);
        EXPECT_NE(worker.writes.requests, 0u);
        EXPECT_EQ(worker.reads.requests + worker.writes.requests, testRequests);
        EXPECT_EQ(worker.reads.bytes + worker.writes.bytes, worker.progress.bytesCounted);
        EXPECT_EQ(worker.reads.latency.count + worker.writes.latency.count, worker.latency.count);
    }
}

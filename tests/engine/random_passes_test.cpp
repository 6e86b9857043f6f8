// Random access passes: where their blocks go, that no two requests in flight share a
// block, that a read-back reads what its own write wrote, and the latency and request
// counts every completed request adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "engine/fake_engine.h"
#include "engine/pass_pipeline.h"
#include "engine/pass_plan.h"
#include "engine/pass_steps.h"

namespace {

TestRun MakeRandomRun(TestMode mode, uint32_t streams, uint32_t blockSize, int64_t targetSize, int64_t start,
                      uint64_t seed) {
    TestRun run{};
    run.mode = mode;
    run.streamCount = streams;
    run.blockSize = blockSize;
    run.targetSize = targetSize;
    run.sectorSize = 512;
    run.currentOffset = start;
    run.random = true;
    run.offsets = StartRandomOffsets(seed, start, targetSize, blockSize);
    return run;
}

std::vector<int64_t> WriteOffsets(const FakeDisk& disk) {
    std::vector<int64_t> offsets;
    for (const FakeRequest& r : disk.requests) {
        if (r.kind == TransferKind::Write) offsets.push_back(r.offset);
    }
    return offsets;
}

TEST(RandomPasses, BlocksAreWholeAlignedInRangeAndDistinctWithinAPass) {
    struct Case {
        uint32_t streams;
        uint32_t blockSize;
        int64_t targetSize;
        int64_t start;
    };
    const Case cases[] = {
        {1, 4096, 1 << 20, 0},
        {16, 4096, 1 << 20, 512 * 1000},        // the start is a sector, not a block, boundary
        {8, 65536, (1 << 20) + 1000, 65536},    // the tail of the target holds no whole block
        {16, 4096, 4096 * 5, 0},                // fewer blocks than streams: five per pass
        {4, 4096, 4096 * 4 + 512, 512},         // exactly four blocks after the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streams * 1000 + c.blockSize);
        RandomOffsets offsets = StartRandomOffsets(7, c.start, c.targetSize, c.blockSize);
        for (int pass = 0; pass < 200; ++pass) {
            const PassPlan plan = DrawRandomPass(offsets, c.streams);
            ASSERT_EQ(plan.requestCount, std::min<uint64_t>(c.streams, offsets.blockCount));
            std::set<int64_t> seen;
            for (uint32_t i = 0; i < plan.requestCount; ++i) {
                const PlannedRequest& r = plan.requests[i];
                EXPECT_EQ((r.offset - c.start) % c.blockSize, 0);
                EXPECT_GE(r.offset, c.start);
                EXPECT_LE(r.offset + r.length, c.targetSize);
                EXPECT_EQ(r.length, c.blockSize);
                EXPECT_TRUE(seen.insert(r.offset).second) << "a block twice in one pass";
            }
        }
    }
}

// The blocks of the first n passes drawn from the seed, sorted.
std::multiset<int64_t> DrawnBlocks(uint64_t seed, uint32_t streams, int64_t targetSize, int passes) {
    RandomOffsets offsets = StartRandomOffsets(seed, 0, targetSize, 4096);
    std::multiset<int64_t> blocks;
    for (int n = 0; n < passes; ++n) {
        const PassPlan plan = DrawRandomPass(offsets, streams);
        for (uint32_t i = 0; i < plan.requestCount; ++i) blocks.insert(plan.requests[i].offset);
    }
    return blocks;
}

// Which stream issues first depends on the order requests end in; which blocks each pass
// holds does not: the passes are those the seed draws, one after the other.
TEST(RandomPasses, TheSeedAloneDecidesTheBlocksWhateverOrderRequestsEndIn) {
    for (const bool newestFirst : {false, true}) {
        for (const uint64_t seed : {99u, 100u}) {
            ScriptedClock clock;
            FakeDisk disk(clock, 1 << 22, 4096, false);
            if (newestFirst) {
                disk.completionOrder = [](const std::vector<uint32_t>& active) { return active.back(); };
            }
            TestRun test = MakeRandomRun(Write, 8, 4096, 1 << 22, 0, seed);
            AdvanceUntilCounted(disk, test, 50);
            const std::vector<int64_t> written = WriteOffsets(disk);
            const std::multiset<int64_t> issued(written.begin(), written.end());
            // The 50 counted passes were issued whole; at most the open ones after them in part.
            const std::multiset<int64_t> counted = DrawnBlocks(seed, 8, 1 << 22, 50);
            const std::multiset<int64_t> reachable = DrawnBlocks(seed, 8, 1 << 22, 50 + MaxOpenPasses);
            EXPECT_TRUE(std::includes(issued.begin(), issued.end(), counted.begin(), counted.end()));
            EXPECT_TRUE(std::includes(reachable.begin(), reachable.end(), issued.begin(), issued.end()));
        }
    }
    EXPECT_NE(DrawnBlocks(99, 8, 1 << 22, 1), DrawnBlocks(100, 8, 1 << 22, 1));
}

// A small target, many streams and the newest request always ending first: blocks drawn
// again and again while others are in flight. No request may touch a block another
// stream has in flight, and every read-back must read its own stream's block.
TEST(RandomPasses, NoTwoRequestsInFlightShareABlockAndVerifyHolds) {
    for (const TestMode mode : {WriteRead, WriteReadVerify, Read}) {
        SCOPED_TRACE(mode);
        ScriptedClock clock;
        FakeDisk disk(clock, 4096 * 24, 4096);
        disk.completionOrder = [](const std::vector<uint32_t>& active) { return active.back(); };
        int64_t lastWrite[MaxStreams];
        std::fill(std::begin(lastWrite), std::end(lastWrite), -1);
        disk.onStart = [&](const FakeRequest& r) {
            for (const FakeRequest& other : disk.InFlightRequests()) {
                EXPECT_FALSE(other.offset < r.offset + r.length && r.offset < other.offset + other.length)
                    << "stream " << r.stream << " at " << r.offset << " beside stream " << other.stream;
            }
            if (r.kind == TransferKind::Write) lastWrite[r.stream] = r.offset;
            if (r.kind == TransferKind::Read && mode != Read) {
                EXPECT_EQ(r.offset, lastWrite[r.stream]);
            }
        };
        TestRun run = MakeRandomRun(mode, 16, 4096, 4096 * 24, 0, 5);
        AdvanceUntilCounted(disk, run, 300);
        EXPECT_EQ(run.errorCount, 0u);
        EXPECT_EQ(run.currentOffset, 0) << "a random test has no position to move on";
    }
}

TEST(RandomPasses, EveryRequestThatEndsWellAddsItsLatencyAndCounts) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20, 4096);
    disk.msPerRequest = 3;  // the clock moves as each request is issued: each takes 3 ms
    disk.script = [](const FakeRequest& r) { return r.serial == 4 ? FakeOutcome{RequestStart::Pending, false} : FakeOutcome{}; };
    TestRun run = MakeRandomRun(WriteRead, 1, 4096, 1 << 20, 0, 1);
    AdvanceUntilCounted(disk, run, 4);
    // Eight requests (four writes, four read-backs) minus the failed write, whose pass
    // has no read-back: six ended well.
    EXPECT_EQ(run.slotRequests, 6u);
    const LatencySummary latency = SummariseLatency(run.latency);
    EXPECT_EQ(latency.count, 6u);
    EXPECT_EQ(latency.min, 3000000u);
    EXPECT_EQ(latency.max, 3000000u);
    EXPECT_EQ(run.errorCount, 1u);
}

TEST(RandomPasses, AnUntimedRunCountsRequestsButReadsNoClock) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20, 4096);
    TestRun run = MakeRandomRun(Read, 4, 4096, 1 << 20, 0, 1);
    run.untimed = true;
    AdvanceUntilCounted(disk, run, 10);
    EXPECT_GE(run.slotRequests, 40u);
    EXPECT_EQ(SummariseLatency(run.latency).count, 0u);
    EXPECT_EQ(disk.clockReads, 0u);
}

}  // namespace

// Streams that keep several requests in flight: a stream of depth D owns D consecutive
// lanes. What each stream has at the disk, where a deep pass goes, and that every request
// that ends is counted once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/fake_engine.h"
#include "engine/pass_pipeline.h"
#include "engine/pass_plan.h"
#include "engine/pass_steps.h"
#include "engine/worker_loop.h"

namespace {

struct Shape {
    uint32_t streams;
    uint32_t depth;
};

TestRun MakeDeepRun(TestMode mode, Shape shape, uint32_t blockSize, int64_t targetSize, bool random) {
    TestRun run{};
    run.mode = mode;
    run.streamCount = shape.streams;
    run.depth = shape.depth;
    run.blockSize = blockSize;
    run.targetSize = targetSize;
    run.sectorSize = 512;
    run.random = random;
    if (random) run.offsets = StartRandomOffsets(11, 0, targetSize, blockSize);
    run.stamped = mode != Read;
    return run;
}

// Picks one of the listed lanes in flight: spread over all of them, so that the disk ends
// requests far out of the order they came in.
uint32_t Scattered(const std::vector<uint32_t>& active, uint32_t& turn) {
    turn = turn * 1103515245u + 12345u;
    return active[(turn >> 16) % active.size()];
}

TEST(QueueDepth, EachStreamKeepsUpToItsDepthInFlightAndNoMore) {
    const Shape shapes[] = {{1, 1}, {1, 32}, {4, 8}, {3, 5}, {16, 32}, {2, 3}};
    for (const Shape shape : shapes) {
        for (const bool random : {false, true}) {
            for (const TestMode mode : {Read, WriteRead, WriteReadVerify}) {
                for (const bool scattered : {false, true}) {
                    SCOPED_TRACE(testing::Message() << shape.streams << "x" << shape.depth << (random ? " random" : "")
                                                    << " mode " << mode << (scattered ? " scattered" : ""));
                    ScriptedClock clock;
                    const int64_t size = int64_t{4096} * 4096;
                    FakeDisk disk(clock, size, 4096);
                    uint32_t turn = 1;
                    if (scattered) disk.completionOrder = [&](const std::vector<uint32_t>& a) { return Scattered(a, turn); };
                    disk.keepLog = false;
                    std::vector<uint32_t> most(shape.streams, 0);
                    disk.onStart = [&](const FakeRequest& r) {
                        ASSERT_LT(r.stream, shape.streams * shape.depth) << "a lane past the streams' depth";
                        std::vector<uint32_t> inFlight(shape.streams, 0);
                        ++inFlight[r.stream / shape.depth];
                        // Each new request against those in flight: then no two of them share a block.
                        for (const FakeRequest& other : disk.InFlightRequests()) {
                            ++inFlight[other.stream / shape.depth];
                            EXPECT_NE(other.offset, r.offset) << "lanes " << other.stream << " and " << r.stream;
                        }
                        for (uint32_t s = 0; s < shape.streams; ++s) most[s] = std::max(most[s], inFlight[s]);
                    };
                    TestRun run = MakeDeepRun(mode, shape, 4096, size, random);
                    AdvanceUntilCounted(disk, run, shape.streams * shape.depth >= 256 ? 6 : 40);
                    EXPECT_EQ(run.errorCount, 0u);
                    for (uint32_t s = 0; s < shape.streams; ++s) EXPECT_EQ(most[s], shape.depth) << "stream " << s;
                    DrainPasses(disk, run);
                    EXPECT_FALSE(disk.AnyInFlight());
                }
            }
        }
    }
}

// Depth 0 is what a settings record that never heard of depth holds: one lane per stream.
TEST(QueueDepth, DepthZeroCountsAsOneAndTheLanesStopAtTheMost) {
    TestRun run{};
    run.streamCount = 4;
    EXPECT_EQ(LaneCount(run), 4u);
    run.depth = 1;
    EXPECT_EQ(LaneCount(run), 4u);
    run.depth = 8;
    EXPECT_EQ(LaneCount(run), 32u);
    run.streamCount = MaxStreams;
    run.depth = MaxDepth;
    EXPECT_EQ(LaneCount(run), MaxLanes);
    run.depth = 1000;  // more than any front end lets through
    EXPECT_EQ(LaneCount(run), MaxLanes);
    EXPECT_EQ(RunDepth(0), 1u);
    EXPECT_EQ(RunDepth(MaxDepth + 1), MaxDepth);
}

// Two streams of depth 3 on a target of ten blocks and a quarter: a pass is six blocks in a
// row, lane i on the i-th; the second pass reaches the end with lane 4's block cut to the
// whole units left and nothing for lane 5; the third starts over at 0.
TEST(QueueDepth, SequentialLanesTakeConsecutiveBlocksAndWrapAtTheEnd) {
    const uint32_t block = 4096;
    const int64_t size = 10 * block + 1024 + 100;  // 100 bytes that no unit covers
    for (const bool scattered : {false, true}) {
        SCOPED_TRACE(scattered ? "scattered completions" : "in order");
        ScriptedClock clock;
        FakeDisk disk(clock, size, block);
        uint32_t turn = 7;
        if (scattered) disk.completionOrder = [&](const std::vector<uint32_t>& a) { return Scattered(a, turn); };
        TestRun run = MakeDeepRun(Read, {2, 3}, block, size, false);
        AdvanceUntilCounted(disk, run, 4);
        std::map<uint32_t, std::vector<std::pair<int64_t, uint32_t>>> byLane;
        for (const FakeRequest& r : disk.requests) byLane[r.stream].push_back({r.offset, r.length});
        const std::vector<std::pair<int64_t, uint32_t>> expected[] = {
            {{0, block}, {6 * block, block}, {0, block}, {6 * block, block}},
            {{1 * block, block}, {7 * block, block}, {1 * block, block}, {7 * block, block}},
            {{2 * block, block}, {8 * block, block}, {2 * block, block}, {8 * block, block}},
            {{3 * block, block}, {9 * block, block}, {3 * block, block}, {9 * block, block}},
            {{4 * block, block}, {10 * block, 1024}, {4 * block, block}, {10 * block, 1024}},
            {{5 * block, block}, {5 * block, block}},
        };
        for (uint32_t lane = 0; lane < 6; ++lane) {
            std::vector<std::pair<int64_t, uint32_t>> seen = byLane[lane];
            ASSERT_GE(seen.size(), expected[lane].size()) << "lane " << lane;
            seen.resize(expected[lane].size());
            EXPECT_EQ(seen, expected[lane]) << "lane " << lane;
        }
        EXPECT_EQ(run.errorCount, 0u);
        EXPECT_EQ(run.bytesCounted, 2u * (6 * block) + 2u * (4 * block + 1024));
    }
}

TEST(QueueDepth, APassOfEveryLaneIsOneRunOfBlocks) {
    const struct {
        uint32_t lanes;
        uint32_t block;
        int64_t start;
        int64_t size;
        uint32_t requests;
    } cases[] = {
        {MaxLanes, 4096, 0, int64_t{1} << 30, MaxLanes},
        {MaxLanes, 1 << 20, 512, int64_t{1} << 30, MaxLanes},
        {32, 65536, 1 << 20, (1 << 20) + 10 * 65536 + 512, 11},  // the eleventh is one unit
        {MaxLanes + 5, 4096, 0, int64_t{1} << 30, MaxLanes},     // no more lanes than there can be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes of " << c.block);
        const PassPlan plan = PlanPass(c.start, c.size, c.block, c.lanes);
        ASSERT_EQ(plan.requestCount, c.requests);
        int64_t next = c.start;
        for (uint32_t i = 0; i < plan.requestCount; ++i) {
            EXPECT_EQ(plan.requests[i].offset, next) << "lane " << i;
            next += plan.requests[i].length;
        }
        EXPECT_EQ(c.start + plan.advance, next);
    }
}

TEST(QueueDepth, ARandomPassOfManyLanesDrawsDistinctBlocks) {
    const struct {
        uint32_t lanes;
        int64_t blocks;  // in the range
        uint32_t requests;
    } cases[] = {
        {MaxLanes, 1 << 18, MaxLanes},
        {MaxLanes, 600, MaxLanes},  // nearly every block of the range in one pass
        {MaxLanes, 100, 100},       // fewer blocks than lanes: each block once
        {32, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << c.blocks << " blocks");
        RandomOffsets offsets = StartRandomOffsets(3, 0, c.blocks * 4096, 4096);
        for (int pass = 0; pass < 20; ++pass) {
            const PassPlan plan = DrawRandomPass(offsets, c.lanes);
            ASSERT_EQ(plan.requestCount, c.requests);
            std::set<int64_t> seen;
            for (uint32_t i = 0; i < plan.requestCount; ++i) {
                EXPECT_TRUE(seen.insert(plan.requests[i].offset).second) << plan.requests[i].offset;
                EXPECT_LT(plan.requests[i].offset, c.blocks * 4096);
            }
        }
    }
}

// Across slots, stops and the drain at the end: the requests the slots count are exactly
// the completions the engine took, each once, and so are the latencies; the passes' bytes
// add up to what the slots report.
TEST(QueueDepth, EverySlotCountsEachCompletedRequestOnce) {
    const Shape shapes[] = {{1, 32}, {4, 8}, {2, 5}};
    for (const Shape shape : shapes) {
        for (const bool random : {false, true}) {
            for (const TestMode mode : {Read, WriteReadVerify}) {
                SCOPED_TRACE(testing::Message() << shape.streams << "x" << shape.depth << (random ? " random" : "")
                                                << " mode " << mode);
                ScriptedClock clock;
                const int64_t size = int64_t{4096} * 1000 + 1024;
                FakeDisk disk(clock, size, 4096);
                uint32_t turn = 3;
                disk.completionOrder = [&](const std::vector<uint32_t>& a) { return Scattered(a, turn); };
                uint32_t starts = 0;
                disk.onStart = [&](const FakeRequest& r) {
                    ++starts;
                    if (r.serial % 3 == 0) ++clock.now;  // a slot of 500 ms holds about 1,500 requests
                };
                FakeWorker worker{clock};
                worker.settings.mode = mode;
                worker.settings.blockSize = 4096;
                worker.settings.blockSizeIndex = 3;
                worker.settings.streamCount = shape.streams;
                worker.settings.depth = shape.depth;
                worker.settings.random = random;
                worker.settings.seed = 9;
                worker.target.targetSize = size;
                auto state = std::make_unique<WorkerState>();
                const uint32_t start = clock.now;
                worker.commands.assign({{start, Start}, {start + 1700, Stop}, {start + 1700, Quit}});
                ASSERT_EQ(RunWorker(worker, disk, *state), 0);

                uint64_t slotRequests = 0;
                uint64_t slotKilobytes = 0;
                for (const RateSample& s : worker.samples) {
                    slotRequests += s.requests;
                    slotKilobytes += s.kilobytes;
                }
                uint32_t results = 0;
                uint32_t drained = 0;
                for (const std::string& line : disk.log) {
                    if (line.rfind("result ", 0) == 0) ++results;
                    // The drain at the stop waits for the lanes still in flight, uncounted.
                    if (line.rfind("wait ", 0) == 0 && line.rfind("wait any", 0) != 0) {
                        drained = static_cast<uint32_t>(std::count(line.begin(), line.end(), ' '));
                    }
                }
                EXPECT_EQ(worker.samples.size(), 4u);
                EXPECT_GT(results, 1000u);
                EXPECT_GT(drained, 0u);
                EXPECT_EQ(starts, results + drained) << "a request neither taken nor drained, or taken twice";
                EXPECT_EQ(slotRequests, results);
                EXPECT_EQ(SummariseLatency(worker.latency).count, results);
                EXPECT_EQ(worker.progress.bytesCounted, slotKilobytes * 1024);
                EXPECT_EQ(worker.progress.errorCount, 0u);
            }
        }
    }
}

}  // namespace

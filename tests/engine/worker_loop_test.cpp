#include "engine/worker_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/fake_engine.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t K64 = 65536;

// A worker with a scripted window, target and clock; commands come at given clock times.
struct Rig {
    explicit Rig(int64_t targetSize = 1 << 24, bool holdsData = false) : disk(clock, targetSize, 1 << 20, holdsData) {
        worker.target.targetSize = targetSize;
    }

    ScriptedClock clock;
    FakeDisk disk;
    FakeWorker worker{clock};
    WorkerState state{};

    int Run(std::initializer_list<ScheduledCommand> commands) {
        worker.commands.assign(commands);
        return RunWorker(worker, disk, state);
    }
    std::vector<uint32_t> Kilobytes() const {
        std::vector<uint32_t> k;
        for (const RateSample& s : worker.samples) k.push_back(s.kilobytes);
        return k;
    }
};

using Kb = std::vector<uint32_t>;

TEST(Slot, APassLongerThanASlotIsFollowedByEmptySamplesThatKeepPace) {
    struct Case {
        uint32_t passMs;
        uint32_t stopAt;  // after the first slot of ordinary passes
        Kb expected;
    };
    // The first pass (one 64 KB read) takes passMs, every later one 100 ms. Slots that
    // ended while the long pass ran are reported at once with 0 KB; then passes go on.
    const Case cases[] = {
        {1200, 1500, {64, 0, 3 * 64}},        // 700 ms late: one empty slot
        {2200, 2500, {64, 0, 0, 0, 3 * 64}},  // 1,700 ms late: three
        {500, 1000, {64, 5 * 64}},            // ends exactly on the deadline: none
        {1000, 1500, {64, 0, 5 * 64}},        // a whole slot late: one
    };
    for (const Case& c : cases) {
        Rig rig;
        const uint32_t start = rig.clock.now;
        rig.disk.onStart = [&](const FakeRequest& r) { rig.clock.now += r.serial == 0 ? c.passMs : 100; };
        EXPECT_EQ(rig.Run({{start, Start}, {start + c.stopAt, Stop}, {start + c.stopAt, Quit}}), 0);
        EXPECT_EQ(rig.Kilobytes(), c.expected) << c.passMs;
    }
}

TEST(Slot, PassesRunAgainInTheNextSlotAfterCatchingUp) {
    Rig rig;
    rig.disk.onStart = [&](const FakeRequest& r) { rig.clock.now += r.serial == 0 ? 1200 : 100; };
    const uint32_t start = rig.clock.now;
    rig.Run({{start, Start}, {start + 2000, Stop}, {start + 2000, Quit}});
    // Slot 1: the 1.2 s pass. Slot 2: its deadline (start + 1,000) has passed: 0 KB.
    // Slot 3 ends at start + 1,500: passes of 100 ms from 1,200 to 1,500 (three).
    // Slot 4 ends at start + 2,000: five passes.
    EXPECT_EQ(rig.Kilobytes(), (Kb{64, 0, 3 * 64, 5 * 64}));
}

TEST(Slot, DeadlinesSurviveTheClockWrapping) {
    Rig rig;
    rig.clock.now = 0xFFFFFF00u;
    rig.disk.msPerRequest = 100;
    rig.Run({{0xFFFFFF00u, Start}, {0xFFFFFF00u + 1000, Stop}, {0xFFFFFF00u + 1000, Quit}});
    EXPECT_EQ(rig.Kilobytes(), (Kb{5 * 64, 5 * 64}));
}

TEST(Slot, ReportsPositionOffsetAndErrors) {
    Rig rig(500 * K64);
    rig.worker.settings.streamCount = 2;
    rig.disk.msPerRequest = 50;  // a pass of two requests takes 100 ms
    rig.disk.script = [](const FakeRequest& r) { return r.serial == 3 ? FakeOutcome{RequestStart::Failed} : FakeOutcome{}; };
    rig.Run({{1000, Start}, {1500, Stop}, {1500, Quit}});
    ASSERT_EQ(rig.worker.samples.size(), 1u);
    const RateSample& sample = rig.worker.samples[0];
    // Four passes counted, one of them failed; the fifth is still in flight at the deadline.
    EXPECT_EQ(sample.kilobytes, 3u * 128);
    EXPECT_EQ(sample.errors, 1u);
    EXPECT_EQ(sample.offset, 8 * K64);
    EXPECT_EQ(sample.positionPercent, 1);
    EXPECT_EQ(rig.worker.progress.errorCount, 1u);
    EXPECT_EQ(rig.worker.progress.currentOffset, 8 * K64);
}

// The window waits for the acknowledgement: a command in mid-slot is taken once the request
// that ends next is done, not at the slot's end. The cut slot is reported before the
// acknowledgement, with its error, over the 300 ms it ran.
TEST(HandOver, ACommandInMidSlotIsTakenAfterTheNextRequestEnds) {
    for (const int32_t command : {Stop, Quit, Start}) {
        SCOPED_TRACE(command);
        Rig rig;
        rig.disk.msPerRequest = 100;
        rig.disk.script = [](const FakeRequest& r) {
            return r.serial == 6 ? FakeOutcome{RequestStart::Failed} : FakeOutcome{};
        };
        // 250 ms into the second slot: its third request (ending at 1,800) comes first.
        rig.Run({{1000, Start}, {1750, command}, {5000, Stop}, {5000, Quit}});
        const Log expected{"take 3", "ack", "close", "open 1 1", "sample 320", "take " + std::to_string(command),
                           "sample 128", "ack", "close"};
        ASSERT_GE(rig.worker.log.size(), expected.size());
        EXPECT_EQ(Log(rig.worker.log.begin(), rig.worker.log.begin() + static_cast<ptrdiff_t>(expected.size())),
                  expected);
        EXPECT_EQ(rig.disk.requests.size(), command == Start ? 8u + 32u : 8u);
        EXPECT_EQ(rig.worker.progress.errorCount, command == Start ? 0u : 1u) << "the cut slot's error is kept";
        ASSERT_GE(rig.worker.samples.size(), 2u);
        EXPECT_EQ(rig.worker.samples[1].errors, 1u);
        EXPECT_EQ(rig.worker.samples[1].elapsedMs, 300u);
    }
}

// A test stopped 1.3 s into its 10 s, or ended by its time: whatever ends it, its samples
// add up to the bytes it counted, their requests to the latencies it timed, and the last
// one carries every error. Every slot lasts 500 ms but the one the Stop cut short.
TEST(HandOver, TheSamplesAddUpToTheTestsFiguresHoweverItEnds) {
    struct Case {
        const char* name;
        TestMode mode;
        uint32_t streams;
        uint32_t stopAfterMs;  // 0: the test runs its time
        size_t slots;
        uint32_t lastSlotMs;
    };
    const Case cases[] = {
        {"StopOneStream", Read, 1, 1300, 3, 300},
        {"StopFourStreams", Read, 4, 1300, 3, 300},
        {"StopVerify", WriteReadVerify, 2, 1300, 3, 310},  // taken once the request in flight at 1.3 s ends
        {"StopOnTheDeadline", Read, 1, 1500, 3, 500},
        {"TimedEnd", Read, 4, 0, 20, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(1 << 24, c.mode == WriteReadVerify);  // a verify compares what the disk holds
        rig.worker.settings.mode = c.mode;
        rig.worker.settings.streamCount = c.streams;
        rig.worker.settings.durationMs = 10000;
        rig.disk.msPerRequest = 10;
        // Every 37th request fails: the errors fall in every slot, the cut one too.
        rig.disk.script = [](const FakeRequest& r) {
            FakeOutcome outcome;
            outcome.succeeds = r.serial % 37 != 36;
            return outcome;
        };
        const uint32_t stopAt = c.stopAfterMs != 0 ? 1000 + c.stopAfterMs : 90000;
        rig.Run({{1000, Start}, {stopAt, Stop}, {stopAt, Quit}});

        const std::vector<RateSample>& samples = rig.worker.samples;
        ASSERT_EQ(samples.size(), c.slots);
        uint64_t kilobytes = 0;
        uint64_t requests = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            kilobytes += samples[i].kilobytes;
            requests += samples[i].requests;
            EXPECT_EQ(samples[i].elapsedMs, i + 1 == samples.size() ? c.lastSlotMs : 500u) << i;
        }
        EXPECT_EQ(kilobytes * 1024, rig.worker.progress.bytesCounted);
        EXPECT_EQ(requests, rig.worker.latency.count);
        EXPECT_GT(rig.worker.progress.errorCount, 0u);
        EXPECT_EQ(samples.back().errors, rig.worker.progress.errorCount);
        EXPECT_EQ(samples.back().offset, rig.worker.progress.currentOffset);
    }
}

// A timed test ends by itself after its last slot: every slot reported, nothing cut, and
// the window told only once its requests have ended and its target is closed.
TEST(HandOver, ATimedTestEndsItselfAfterItsLastSlot) {
    struct Case {
        uint32_t durationMs;
        size_t slots;
    };
    for (const Case c : {Case{2000, 4}, Case{1200, 3}, Case{500, 1}, Case{1, 1}}) {
        SCOPED_TRACE(c.durationMs);
        Rig rig;
        rig.worker.settings.durationMs = c.durationMs;
        rig.worker.settings.streamCount = 4;
        rig.disk.msPerRequest = 30;
        rig.worker.onClose = [&] { EXPECT_FALSE(rig.disk.AnyInFlight()); };
        EXPECT_EQ(rig.Run({{1000, Start}, {90000, Stop}, {90000, Quit}}), 0);
        EXPECT_EQ(rig.worker.samples.size(), c.slots);
        const Log& log = rig.worker.log;
        const auto finished = std::find(log.begin(), log.end(), "finished");
        ASSERT_NE(finished, log.end());
        EXPECT_EQ(*(finished - 1), "close");
        EXPECT_EQ(*(finished - 2), "sample " + std::to_string(rig.worker.samples.back().kilobytes));
        EXPECT_EQ(std::count(log.begin(), log.end(), "finished"), 1);
        EXPECT_EQ(*(finished + 1), "take 2") << "the worker waits for the window's Stop";
    }
}

TEST(HandOver, AStopJustAfterTheLastSlotFindsTheTestEnded) {
    Rig rig;
    rig.worker.settings.durationMs = 1000;
    rig.disk.msPerRequest = 100;
    rig.Run({{1000, Start}, {2000, Stop}, {2000, Quit}});
    EXPECT_EQ(rig.worker.log, (Log{"take 3", "ack", "close", "open 1 1", "sample 320", "sample 320", "close",
                                   "finished", "take 2", "ack", "close", "take 1", "ack", "close"}));
}

TEST(HandOver, CommandsAreAcknowledgedBeforeTheyAreCarriedOut) {
    Rig rig;
    rig.disk.msPerRequest = 100;
    EXPECT_EQ(rig.Run({{1000, Stop}, {1000, Start}, {1500, Start}, {2000, Quit}}), 0);
    EXPECT_EQ(rig.worker.log, (Log{"take 2", "ack", "close",                                   // Stop while idle
                                   "take 3", "ack", "close", "open 1 1", "sample 320",       // first test
                                   "take 3", "ack", "close", "open 1 1", "sample 320",       // starts afresh
                                   "take 1", "ack", "close"}));                              // Quit
}

// Requests of the passes still open stay in flight from one slot into the next; whatever
// ends the test lets every one of them end before the target is closed.
TEST(HandOver, NoRequestIsInFlightWhenTheTargetCloses) {
    for (const int32_t ending : {Stop, Quit, Start}) {
        SCOPED_TRACE(ending);
        Rig rig;
        rig.worker.settings.streamCount = 4;
        rig.disk.msPerRequest = 7;
        int closes = 0;
        rig.worker.onClose = [&] {
            EXPECT_FALSE(rig.disk.AnyInFlight());
            ++closes;
        };
        rig.Run({{1000, Start}, {1600, ending}, {5000, Stop}, {5000, Quit}});
        EXPECT_GE(rig.worker.samples.size(), 1u);
        EXPECT_GE(closes, 2);
        EXPECT_FALSE(rig.disk.AnyInFlight());
    }
}

TEST(HandOver, IdleWorkerRunsNoSlots) {
    Rig rig;
    rig.disk.msPerRequest = 100;
    rig.Run({{1000, Start}, {1500, Stop}, {90000, Start}, {90500, Stop}, {200000, Quit}});
    // Samples only while a test runs, none for the idle time between.
    EXPECT_EQ(rig.worker.samples.size(), 2u);
}

TEST(TestStart, ATargetThatDoesNotOpenRunsNoPassesAndTellsTheWindow) {
    Rig rig;
    rig.worker.target = {false, 5, 0, 0};
    rig.Run({{1000, Start}, {1600, Stop}, {1700, Quit}});
    EXPECT_EQ(rig.worker.log, (Log{"take 3", "ack", "close", "open 1 1", "openfailed 5", "take 2", "ack", "close",
                                   "take 1", "ack", "close"}));
    EXPECT_TRUE(rig.disk.requests.empty());
    EXPECT_EQ(rig.worker.progress.errorCount, 0u);
}

TEST(TestStart, ATargetTooSmallForOneUnitIsRefusedLikeOneThatDidNotOpen) {
    // An empty removable drive, an empty file, or a file of a few bytes: no pass could move
    // anything, so a test would spin through its slots and report 0 KB without an error.
    for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{511}}) {
        Rig rig(size);
        rig.worker.target = {true, 0, size, 512};
        rig.worker.settings.mode = Write;
        rig.Run({{1000, Start}, {1600, Stop}, {1700, Quit}});
        EXPECT_EQ(rig.worker.log,
                  (Log{"take 3", "ack", "close", "open 2 1", "close", "openfailed " + std::to_string(TargetTooSmallError),
                       "take 2", "ack", "close", "take 1", "ack", "close"}))
            << size;
        EXPECT_TRUE(rig.disk.requests.empty()) << size;
        EXPECT_TRUE(rig.worker.samples.empty()) << size;
    }
    // One whole unit is enough to test.
    Rig rig(512);
    rig.worker.target = {true, 0, 512, 512};
    rig.disk.msPerRequest = 600;
    rig.Run({{1000, Start}, {1600, Stop}, {1700, Quit}});
    ASSERT_EQ(rig.disk.requests.size(), 1u);
    EXPECT_EQ(rig.disk.requests[0].length, 512u);
}

TEST(TestStart, StartsAtThePercentageCutToSectors) {
    Rig rig(1000000000);
    rig.worker.settings.startPercent = 50;
    rig.disk.msPerRequest = 600;
    rig.Run({{1000, Start}, {1600, Stop}, {1600, Quit}});
    ASSERT_FALSE(rig.disk.requests.empty());
    EXPECT_EQ(rig.disk.requests.front().offset, 499999744);
}

TEST(TestStart, AccessAndStreamsFollowTheSettings) {
    Rig rig;
    rig.worker.settings.mode = WriteReadVerify;
    rig.worker.settings.streamCount = 16;
    rig.disk.msPerRequest = 600;
    rig.Run({{1000, Start}, {1600, Quit}});
    EXPECT_EQ(rig.worker.log[3], "open 4 16");
}

struct AutoCase {
    const char* name;
    bool random;
    uint32_t blockSize;
    int32_t blockSizeIndex;
    uint32_t autoBlockSize;
    std::vector<uint32_t> expectedPosts;  // WM_BLOCK_SIZE_CHANGED before the first sample
    uint32_t expectedFirstLength;
};

class AutoResolutionTest : public testing::TestWithParam<AutoCase> {};

TEST_P(AutoResolutionTest, ResolvesAndReportsOnlyAuto) {
    const AutoCase& c = GetParam();
    Rig rig;
    rig.worker.settings.blockSize = c.blockSize;
    rig.worker.settings.blockSizeIndex = c.blockSizeIndex;
    rig.worker.settings.autoBlockSize = c.autoBlockSize;
    rig.worker.settings.random = c.random;
    rig.disk.msPerRequest = 600;
    rig.Run({{1000, Start}, {1600, Stop}, {1600, Quit}});
    Log posts;
    for (const std::string& line : rig.worker.log) {
        if (line.rfind("sample", 0) == 0) break;
        if (line.rfind("blocksize", 0) == 0) posts.push_back(line);
    }
    Log expected;
    for (uint32_t size : c.expectedPosts) expected.push_back("blocksize " + std::to_string(size));
    EXPECT_EQ(posts, expected);
    ASSERT_FALSE(rig.disk.requests.empty());
    EXPECT_EQ(rig.disk.requests.front().length, c.expectedFirstLength);
    EXPECT_EQ(rig.worker.progress.blockSize != 0, true);
    if (c.random) {
        EXPECT_EQ(rig.worker.progress.autoBlockSize, c.autoBlockSize) << "kept for a sequential test";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AutoResolutionTest,
    testing::Values(AutoCase{"AutoFresh", false, 0, 0, 0, {65536}, 65536},
                    AutoCase{"AutoRemembered", false, 0, 0, 262144, {262144}, 262144},
                    AutoCase{"Fixed", false, 1048576, 11, 262144, {}, 1048576},
                    // A random test is never tuned: the size a sequential one was tuned to
                    // is not its start.
                    AutoCase{"RandomAutoIgnoresTheRememberedSize", true, 0, 0, 262144, {65536}, 65536},
                    AutoCase{"RandomFixed", true, 1048576, 11, 262144, {}, 1048576}),
    [](const testing::TestParamInfo<AutoCase>& info) { return info.param.name; });

TEST(Tuning, AnAutoTestMovesOneRowPerSlotAndTheNextPassUsesIt) {
    Rig rig;
    rig.worker.settings.blockSize = 0;
    rig.worker.settings.blockSizeIndex = 0;
    rig.disk.msPerRequest = 5;  // 100 blocks a slot whatever their size
    rig.Run({{1000, Start}, {3000, Stop}, {3000, Quit}});
    // 64 KB; the smaller neighbour is tried and found slower; back to 64 KB, then larger
    // sizes are tried, one row a slot.
    EXPECT_EQ(rig.worker.blockSizes, (std::vector<uint32_t>{65536, 32768, 65536, 131072, 262144}));
    EXPECT_EQ(rig.worker.progress.blockSize, 262144u);
    EXPECT_EQ(rig.worker.progress.autoBlockSize, 262144u);
    // Each slot's passes use the size chosen after the slot before.
    std::vector<uint32_t> lengths;
    for (const FakeRequest& r : rig.disk.requests) {
        if (lengths.empty() || lengths.back() != r.length) lengths.push_back(r.length);
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{65536, 32768, 65536, 131072}));
}

TEST(Tuning, NeitherAFixedSizeNorBurstNorAnEmptySlotIsTuned) {
    struct Case {
        const char* name;
        int32_t blockSizeIndex;
        bool burst;
        bool failing;
    };
    const Case cases[] = {{"Fixed", 7, false, false}, {"Burst", 0, true, false}, {"NothingMoved", 0, false, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.worker.settings.blockSize = 0;
        rig.worker.settings.blockSizeIndex = c.blockSizeIndex;
        rig.worker.settings.burst = c.burst;
        rig.worker.settings.startPercent = 50;
        rig.disk.msPerRequest = 10;
        if (c.failing) rig.disk.script = [](const FakeRequest&) { return FakeOutcome{RequestStart::Failed}; };
        rig.Run({{1000, Start}, {3000, Stop}, {3000, Quit}});
        EXPECT_EQ(rig.worker.blockSizes, (std::vector<uint32_t>{65536})) << c.name;  // only the resolution
        if (c.burst) {
            for (const RateSample& s : rig.worker.samples) {
                EXPECT_EQ(s.offset, rig.worker.samples[0].offset);
                EXPECT_EQ(s.positionPercent, 50);
            }
        }
    }
}

TEST(Tuning, TheRowIsKeptFromOneTestToTheNext) {
    Rig rig;
    rig.worker.settings.blockSize = 0;
    rig.worker.settings.blockSizeIndex = 0;
    rig.worker.settings.autoBlockSize = 0;
    rig.disk.msPerRequest = 10;
    rig.Run({{1000, Start}, {1500, Stop}, {1500, Quit}});
    EXPECT_EQ(rig.state.tuner.row, 6u);  // tried 32 KB after the first slot
    // A fixed-size test that is not in the table leaves the row alone.
    rig.worker.settings.blockSize = 3000;
    rig.worker.settings.blockSizeIndex = 5;
    rig.Run({{2000, Start}, {2500, Stop}, {2500, Quit}});
    EXPECT_EQ(rig.state.tuner.row, 6u);
}

}  // namespace

namespace {

// A random test reaches blocks from its start position on; less than one whole block there
// is nothing to test, and the window is told why.
TEST(RandomTest, WithNoWholeBlockAfterItsStartItIsRefused) {
    Rig rig(1 << 20);
    rig.worker.settings.random = true;
    rig.worker.settings.blockSize = 1 << 20;  // the target is one block; from 1 % on none fits
    rig.worker.settings.startPercent = 1;
    rig.Run({{1000, Start}, {1600, Stop}, {1700, Quit}});
    EXPECT_TRUE(rig.disk.requests.empty());
    EXPECT_NE(std::find(rig.worker.log.begin(), rig.worker.log.end(),
                        "openfailed " + std::to_string(TargetRangeTooSmallError)),
              rig.worker.log.end());
}

// An Auto random test keeps the size it starts with (its figures are those of one size);
// each sample counts the requests of its slot, and the latency of all of them is stored.
TEST(RandomTest, KeepsItsBlockSizeAndCountsRequestsPerSlot) {
    Rig rig;
    rig.worker.settings.random = true;
    rig.worker.settings.seed = 3;
    rig.worker.settings.blockSize = 0;
    rig.worker.settings.blockSizeIndex = 0;
    rig.worker.settings.durationMs = 2000;
    rig.disk.msPerRequest = 10;
    rig.Run({{1000, Start}, {90000, Stop}, {90000, Quit}});
    EXPECT_EQ(rig.worker.blockSizes, (std::vector<uint32_t>{DefaultAutoBlockSize}));
    ASSERT_EQ(rig.worker.samples.size(), 4u);
    for (const RateSample& s : rig.worker.samples) {
        EXPECT_EQ(s.requests, 50u);
        EXPECT_EQ(s.kilobytes, 50u * 64);
        EXPECT_EQ(s.offset, 0) << "no position moves on in a random test";
    }
    const LatencySummary latency = SummariseLatency(rig.worker.latency);
    EXPECT_EQ(latency.count, 200u);
    EXPECT_EQ(latency.p50, 10000000u);
}

// A warm-up runs requests as the test does and shows them, marked, before the test's own
// slots; none of it is in the test's figures, and the duration counts after it. Its
// requests are slower than the test's, so that any of their latencies that leaked into
// the figures would show as a maximum above the test's.
TEST(Warmup, RunsBeforeTheDurationAndLeavesNothingInTheFigures) {
    struct Case {
        const char* name;
        int64_t targetSize;
        uint32_t streams;
        uint32_t warmupMs;
        uint32_t durationMs;
        size_t warmupSlots;
        size_t testSlots;
        bool sweepComplete;  // the test's own sweep reaches the end of the target
    };
    const Case cases[] = {
        {"OneSecondEach", 1 << 24, 1, 1000, 1000, 2, 2, false},
        {"PartSlotsRoundUp", 1 << 24, 1, 1200, 700, 3, 2, false},
        {"FourStreams", 1 << 26, 4, 1500, 2000, 3, 4, false},
        // The warm-up sweeps the whole target and wraps: the test's sweep starts where the
        // warm-up left off, not where the warm-up's started.
        {"WarmupWrapsTheTarget", 1 << 20, 1, 1000, 1000, 2, 2, true},
        {"NoWarmup", 1 << 24, 1, 0, 1000, 0, 2, false},
    };
    // Slots end on a request's end: with one stream, no request straddles the warm-up's end.
    constexpr uint32_t WarmupRequestMs = 50;
    constexpr uint32_t TestRequestMs = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.targetSize);
        rig.worker.settings.streamCount = c.streams;
        rig.worker.settings.warmupMs = c.warmupMs;
        rig.worker.settings.durationMs = c.durationMs;
        const uint32_t start = rig.clock.now;
        const uint32_t warmupEnd = start + static_cast<uint32_t>(c.warmupSlots) * SampleIntervalMs;
        rig.disk.onStart = [&](const FakeRequest&) {
            const bool inWarmup = static_cast<int32_t>(rig.clock.now - warmupEnd) < 0;
            rig.clock.now += inWarmup ? WarmupRequestMs : TestRequestMs;
        };
        rig.Run({{start, Start}, {90000, Stop}, {90000, Quit}});

        const std::vector<RateSample>& samples = rig.worker.samples;
        ASSERT_EQ(samples.size(), c.warmupSlots + c.testSlots);
        uint64_t testKilobytes = 0;
        uint64_t testRequests = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].warmup, i < c.warmupSlots) << i;
            EXPECT_GT(samples[i].kilobytes, 0u) << i << ": the warm-up's requests run as the test's";
            if (samples[i].warmup) continue;
            testKilobytes += samples[i].kilobytes;
            testRequests += samples[i].requests;
        }
        const TestProgress& progress = rig.worker.progress;
        EXPECT_EQ(progress.bytesCounted, testKilobytes * 1024);
        EXPECT_EQ(rig.worker.latency.count, testRequests);
        if (c.streams == 1) EXPECT_EQ(rig.worker.latency.max, uint64_t{TestRequestMs} * 1000000u);

        // The test's sweep starts where the warm-up ended and holds only the test's time.
        const int64_t warmupEndOffset = c.warmupSlots == 0 ? 0 : samples[c.warmupSlots - 1].offset;
        EXPECT_EQ(progress.sweep.spanStart, warmupEndOffset);
        EXPECT_EQ(progress.sweep.complete, c.sweepComplete);
        uint64_t sweepBytes = 0;
        uint64_t sweepMicroseconds = 0;
        for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
            sweepBytes += progress.sweep.bytes[zone];
            sweepMicroseconds += progress.sweep.microseconds[zone];
        }
        EXPECT_GT(sweepBytes, 0u);
        EXPECT_LE(sweepBytes, progress.bytesCounted);
        EXPECT_LE(sweepMicroseconds, uint64_t{c.testSlots} * SampleIntervalMs * 1000);
    }
}

// The window shows a running test's last second from the latency stored with each sample:
// when a test's sample is posted, the latency of exactly the test's requests up to and
// including its slot is stored already (the warm-up's never count), also for a slot a Stop
// cut short.
TEST(Warmup, EachTestSampleIsPostedWithTheLatencyOfTheTestUpToItsSlotStored) {
    const struct {
        const char* name;
        uint32_t warmupMs;
        uint32_t stopAfterMs;
    } cases[] = {
        {"Timed", 0, 90000},
        {"AfterAWarmup", 1000, 90000},
        {"CutByAStop", 0, 1230},
        {"CutByAStopAfterAWarmup", 1000, 2230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.worker.settings.streamCount = 2;
        rig.worker.settings.warmupMs = c.warmupMs;
        rig.worker.settings.durationMs = 2000;
        rig.disk.msPerRequest = 7;
        rig.Run({{1000, Start}, {1000 + c.stopAfterMs, Stop}, {1000 + c.stopAfterMs, Quit}});

        const std::vector<RateSample>& samples = rig.worker.samples;
        ASSERT_EQ(rig.worker.latencyCountAtSample.size(), samples.size());
        uint64_t testRequests = 0;
        size_t testSamples = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].warmup) continue;
            ++testSamples;
            testRequests += samples[i].requests;
            EXPECT_GT(samples[i].requests, 0u) << i;
            EXPECT_EQ(rig.worker.latencyCountAtSample[i], testRequests) << "sample " << i;
        }
        EXPECT_GE(testSamples, 2u);
        EXPECT_EQ(rig.worker.latency.count, testRequests);
    }
}

// A Stop in the warm-up ends the test with nothing measured: its slots are reported as
// warm-up, and the figures it leaves are empty. A Stop once the warm-up is over keeps what
// the test measured since.
TEST(Warmup, AStopInTheWarmupLeavesNoFigures) {
    struct Case {
        const char* name;
        uint32_t stopAfterMs;
        size_t warmupSamples;
        size_t testSamples;
    };
    const Case cases[] = {
        {"InTheFirstSlot", 300, 1, 0},
        {"InTheLastSlot", 1700, 4, 0},
        {"JustAfterIt", 2300, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.worker.settings.streamCount = 2;
        rig.worker.settings.warmupMs = 2000;
        rig.worker.settings.durationMs = 10000;
        rig.disk.msPerRequest = 10;
        rig.Run({{1000, Start}, {1000 + c.stopAfterMs, Stop}, {1000 + c.stopAfterMs, Quit}});

        const std::vector<RateSample>& samples = rig.worker.samples;
        ASSERT_EQ(samples.size(), c.warmupSamples + c.testSamples);
        uint64_t testKilobytes = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].warmup, i < c.warmupSamples) << i;
            if (!samples[i].warmup) testKilobytes += samples[i].kilobytes;
        }
        EXPECT_EQ(rig.worker.progress.bytesCounted, testKilobytes * 1024);
        EXPECT_EQ(rig.worker.latency.count == 0, c.testSamples == 0);
        EXPECT_FALSE(rig.worker.progress.sweep.complete);
        if (c.testSamples != 0) continue;
        EXPECT_EQ(rig.worker.progress.bytesCounted, 0u);
        for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
            EXPECT_EQ(rig.worker.progress.sweep.bytes[zone], 0u) << zone;
            EXPECT_EQ(rig.worker.progress.sweep.microseconds[zone], 0u) << zone;
        }
    }
}

// A drive that fails in the warm-up is not hidden: the failed pass and the read-back that
// differed stay in the test's errors and findings.
TEST(Warmup, ItsErrorsAndBadReadBacksStay) {
    Rig rig(1 << 24, true);
    rig.worker.settings.mode = WriteReadVerify;
    rig.worker.settings.warmupMs = 1000;
    rig.worker.settings.durationMs = 1000;
    rig.disk.msPerRequest = 10;
    rig.disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        outcome.succeeds = r.serial != 4;
        outcome.corruptReadBack = r.serial == 10;  // the read-back of the pass after the failed one
        return outcome;
    };
    rig.Run({{1000, Start}, {90000, Stop}, {90000, Quit}});
    ASSERT_EQ(rig.worker.samples.size(), 4u);
    EXPECT_TRUE(rig.worker.samples[0].warmup);
    EXPECT_EQ(rig.worker.samples[0].errors, 2u);
    EXPECT_EQ(rig.worker.progress.errorCount, 2u);
    EXPECT_EQ(rig.worker.samples.back().errors, 2u);
    EXPECT_GE(rig.worker.progress.readBack.firstBadOffset, 0);
}

// A check sweeps once each way and ends when it is through: it has no warm-up.
TEST(Warmup, ACheckHasNone) {
    Rig rig(1 << 20, true);
    rig.worker.settings.mode = Check;
    rig.worker.settings.warmupMs = 1000;
    rig.disk.msPerRequest = 10;
    rig.Run({{1000, Start}, {90000, Stop}, {90000, Quit}});
    ASSERT_FALSE(rig.worker.samples.empty());
    for (const RateSample& s : rig.worker.samples) EXPECT_FALSE(s.warmup);
    EXPECT_NE(rig.worker.progress.bytesCounted, 0u);
}

}  // namespace

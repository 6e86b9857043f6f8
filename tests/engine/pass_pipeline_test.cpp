#include "engine/pass_pipeline.h"

#include <gtest/gtest.h>

#include "engine/fake_engine.h"
#include "engine/pass_steps.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t K64 = 65536;

TestRun MakeRun(TestMode mode, uint32_t streams, uint32_t blockSize, int64_t targetSize, int64_t offset = 0) {
    TestRun run{};
    run.mode = mode;
    run.streamCount = streams;
    run.blockSize = blockSize;
    run.targetSize = targetSize;
    run.sectorSize = 512;
    run.currentOffset = offset;
    return run;
}

TEST(Passes, EachStreamReadsBackItsOwnBlockOnceItsWriteHasCompleted) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(WriteReadVerify, 4, 4096, 1 << 20, 8192);
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(disk.log, (Log{"start 0 W 8192 4096", "start 1 W 12288 4096", "start 2 W 16384 4096",
                             "start 3 W 20480 4096",
                             "wait any 0 1 2 3", "result 0", "start 0 R 8192 4096",
                             "wait any 1 2 3 0", "result 1", "start 1 R 12288 4096",
                             "wait any 2 3 0 1", "result 2", "start 2 R 16384 4096",
                             "wait any 3 0 1 2", "result 3", "start 3 R 20480 4096",
                             "wait any 0 1 2 3", "result 0",
                             // Stream 0 is done with the first pass and goes on with the next.
                             "start 0 W 24576 4096", "wait any 1 2 3 0", "result 1",
                             "start 1 W 28672 4096", "wait any 2 3 0 1", "result 2",
                             "start 2 W 32768 4096", "wait any 3 0 1 2", "result 3",
                             // Stream 3's read-back is compared while its next write is at
                             // the disk, so the pass is counted after the next wait.
                             "start 3 W 36864 4096", "wait any 0 1 2 3", "result 0", "start 0 R 24576 4096"}));
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.slotKilobytes, 16u);  // what was written; the read-back is in the time only
    EXPECT_EQ(run.bytesCounted, 4u * 4096);
    EXPECT_EQ(run.currentOffset, 8192 + 4 * 4096);
}

TEST(Passes, AStreamGoesOnWithTheNextPassWhileTheOthersAreStillBusy) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(Read, 4, 4096, 1 << 20);
    AdvancePasses(disk, run);
    AdvancePasses(disk, run);
    EXPECT_EQ(disk.log, (Log{"start 0 R 0 4096", "start 1 R 4096 4096", "start 2 R 8192 4096", "start 3 R 12288 4096",
                             "wait any 0 1 2 3", "result 0", "start 0 R 16384 4096", "wait any 1 2 3 0",
                             "result 1"}));
    EXPECT_EQ(run.slotKilobytes, 0u) << "no pass is counted before all its requests have ended";
}

TEST(Passes, RequestsThatEndAtOnceNeedNoWait) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        if (r.stream % 2 == 0) outcome.start = RequestStart::Done;
        return outcome;
    };
    TestRun run = MakeRun(Read, 4, 4096, 1 << 20);
    AdvancePasses(disk, run);
    // Streams 0 and 2 end at once; only 1 and 3 are waited for.
    EXPECT_EQ(disk.log, (Log{"start 0 R 0 4096", "result 0", "start 1 R 4096 4096", "start 2 R 8192 4096",
                             "result 2", "start 3 R 12288 4096", "wait any 1 3", "result 1"}));

    disk.script = [](const FakeRequest&) { return FakeOutcome{RequestStart::Done}; };
    disk.log.clear();
    AdvanceUntilCounted(disk, run, 5);
    EXPECT_EQ(std::count_if(disk.log.begin(), disk.log.end(), [](const std::string& l) { return l.rfind("wait", 0) == 0; }),
              1);  // only stream 3 of the first pass was still in flight
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.bytesCounted, 5u * 4 * 4096);
}

// However the disk orders its completions, passes are counted in their order, one by one,
// no stream runs further ahead of the oldest open pass than the open passes reach, and
// nothing is lost.
TEST(Passes, AreCountedInOrderWhateverOrderRequestsCompleteIn) {
    struct Order {
        const char* name;
        std::function<uint32_t(FakeDisk&, const std::vector<uint32_t>&)> pick;
    };
    auto lowestSerial = [](FakeDisk& disk, const std::vector<uint32_t>&, bool newest) {
        const std::vector<FakeRequest> active = disk.InFlightRequests();
        const auto newer = [](const FakeRequest& a, const FakeRequest& b) { return a.serial < b.serial; };
        return newest ? std::max_element(active.begin(), active.end(), newer)->stream
                      : std::min_element(active.begin(), active.end(), newer)->stream;
    };
    const Order orders[] = {
        {"oldest first", [&](FakeDisk& d, const std::vector<uint32_t>& s) { return lowestSerial(d, s, false); }},
        {"newest first", [&](FakeDisk& d, const std::vector<uint32_t>& s) { return lowestSerial(d, s, true); }},
        {"stream 0 first",
         [](FakeDisk&, const std::vector<uint32_t>& s) { return s[0] == 0 ? 0u : *std::min_element(s.begin(), s.end()); }},
        {"last stream last", [](FakeDisk&, const std::vector<uint32_t>& s) {
             return s.size() > 1 ? *std::min_element(s.begin(), s.end()) : s[0];
         }},
    };
    for (const Order& order : orders) {
        for (TestMode mode : {Read, WriteReadVerify}) {
            SCOPED_TRACE(std::string(order.name) + ", mode " + std::to_string(mode));
            ScriptedClock clock;
            const uint32_t span = 4 * 4096;
            FakeDisk disk(clock, 1 << 20);
            disk.completionOrder = [&](const std::vector<uint32_t>& s) { return order.pick(disk, s); };
            int64_t furthestLead = 0;
            disk.onStart = [&](const FakeRequest& r) {
                for (const FakeRequest& other : disk.InFlightRequests()) {
                    furthestLead = std::max(furthestLead, r.offset / span - other.offset / span);
                }
            };
            TestRun run = MakeRun(mode, 4, 4096, 1 << 20);
            for (int pass = 1; pass <= 20; ++pass) {
                AdvanceUntilCounted(disk, run);
                ASSERT_EQ(run.currentOffset, pass * span);
                ASSERT_EQ(run.bytesCounted, pass * span);
            }
            EXPECT_EQ(run.errorCount, 0u);
            EXPECT_EQ(run.slotKilobytes, 20u * 16);
            EXPECT_LT(furthestLead, MaxOpenPasses);
            // A stream that is always served first runs as far ahead as the open passes reach.
            if (std::string(order.name) == "stream 0 first") {
                EXPECT_EQ(furthestLead, MaxOpenPasses - 1);
            }
        }
    }
}

// One bad request among four fails its pass once and counts none of its bytes.
struct FailureCase {
    const char* name;
    TestMode mode;
    uint32_t failingSerial;  // which request goes wrong: 0-3 the first pass's, 4-7 its read-backs
    FakeOutcome outcome;
    bool failWaits;
};

class PassFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(PassFailureTest, CountsOneErrorAndNoBytes) {
    const FailureCase& c = GetParam();
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.failWaits = c.failWaits;
    disk.script = [&](const FakeRequest& r) { return r.serial == c.failingSerial ? c.outcome : FakeOutcome{}; };
    TestRun run = MakeRun(c.mode, 4, K64, 1 << 20, 3 * K64);
    run.errorCount = 5;
    run.slotKilobytes = 100;

    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.errorCount, 6u);
    EXPECT_EQ(run.slotKilobytes, 100u);
    EXPECT_EQ(run.bytesCounted, 0u);
    EXPECT_EQ(run.currentOffset, 7 * K64);  // a failed pass is passed over like any other

    // The next pass is sound again.
    disk.failWaits = false;
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.errorCount, 6u);
    EXPECT_EQ(run.bytesCounted, 4u * K64);
    DrainPasses(disk, run);
    EXPECT_FALSE(disk.AnyInFlight());
}

FakeOutcome NotIssued() { return {RequestStart::Failed}; }
FakeOutcome FailsLater() { return {RequestStart::Pending, false}; }
FakeOutcome FailsAtOnce() { return {RequestStart::Done, false}; }
FakeOutcome Corrupt() { return {RequestStart::Pending, true, -1, true}; }
FakeOutcome ShortRead() { return {RequestStart::Pending, true, K64 - 512}; }
FakeOutcome ShortAtOnce() { return {RequestStart::Done, true, 4096}; }

INSTANTIATE_TEST_SUITE_P(
    Failures, PassFailureTest,
    testing::Values(FailureCase{"ReadNotIssued", Read, 1, NotIssued(), false},
                    FailureCase{"ReadFailsInFlight", Read, 2, FailsLater(), false},
                    FailureCase{"WriteFailsAtOnce", Write, 3, FailsAtOnce(), false},
                    FailureCase{"WaitFails", Write, 99, {}, true},
                    FailureCase{"WriteOfWriteReadNotIssued", WriteRead, 0, NotIssued(), false},
                    FailureCase{"ReadBackNotIssued", WriteRead, 5, NotIssued(), false},
                    FailureCase{"ReadBackFails", WriteReadVerify, 7, FailsLater(), false},
                    // One byte of one read-back differs.
                    FailureCase{"VerifyMismatch", WriteReadVerify, 6, Corrupt(), false},
                    // A read-back that moved less than asked has not been verified.
                    FailureCase{"VerifyShortRead", WriteReadVerify, 4, ShortRead(), false},
                    // A request that moved less than it asked for (a full disk, a file
                    // cut short) failed, whatever else its mode checks.
                    FailureCase{"ShortRead", Read, 1, ShortRead(), false},
                    FailureCase{"ShortReadAtOnce", Read, 3, ShortAtOnce(), false},
                    FailureCase{"ShortWrite", Write, 2, ShortRead(), false},
                    FailureCase{"ShortWriteOfWriteRead", WriteRead, 0, ShortRead(), false},
                    FailureCase{"ShortReadBackWithoutVerify", WriteRead, 5, ShortRead(), false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Passes, APassThatHasFailedIsNotReadBack) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) { return r.serial == 1 ? NotIssued() : FakeOutcome{}; };
    TestRun run = MakeRun(WriteRead, 4, 4096, 1 << 20);
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.errorCount, 1u);
    for (const FakeRequest& r : disk.requests) {
        EXPECT_FALSE(r.kind == TransferKind::Read && r.offset < 4 * 4096) << "read-back at " << r.offset;
    }
}

TEST(Passes, ReadBackThatDiffersWithoutVerifyIsNoError) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) { return r.kind == TransferKind::Read ? Corrupt() : FakeOutcome{}; };
    TestRun run = MakeRun(WriteRead, 2, K64, 1 << 20);
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.bytesCounted, 2 * K64);
    EXPECT_EQ(run.errorCount, 0u);
}

// The compare of a read-back waits for the next wait, but no read goes into its buffer
// before it: here the stream's next write and read-back end at once, before that wait.
TEST(Passes, AReadBackIsComparedBeforeItsBufferIsReadIntoAgain) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) {
        if (r.stream != 0 || r.serial < 2) return FakeOutcome{};
        if (r.kind == TransferKind::Read && r.offset == 0) return Corrupt();  // its first read-back
        return FakeOutcome{RequestStart::Done};
    };
    TestRun run = MakeRun(WriteReadVerify, 2, 4096, 1 << 20);
    AdvanceUntilCounted(disk, run, 3);
    EXPECT_EQ(run.errorCount, 1u) << "the differing read-back was read over before it was compared";
    EXPECT_EQ(run.bytesCounted, 2u * 2 * 4096);
}

TEST(Passes, VerifyPassesOverWhatWasWritten) {
    ScriptedClock clock;
    FakeDisk disk(clock, 30 * K64);
    TestRun run = MakeRun(WriteReadVerify, 3, K64, 30 * K64);
    AdvanceUntilCounted(disk, run, 10);
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.slotKilobytes, 10u * 3 * 64);
    EXPECT_EQ(run.currentOffset, 0);
    DrainPasses(disk, run);
    // Every written block holds the pattern.
    const uint8_t* pattern = disk.WriteBuffer(0);
    for (size_t offset = 0; offset < disk.contents.size(); ++offset) {
        ASSERT_EQ(disk.contents[offset], pattern[offset % K64]) << offset;
    }
}

// A test begun part-way into a target smaller than two spans: the pass after the wrap
// covers bytes the first pass's streams also cover, in other blocks. Were they in flight
// together, a write of the second pass could land between a write of the first and its
// read-back, and the verify would fail on a sound disk.
TEST(Passes, PassesOverTheSameBytesInOtherBlocksDoNotOverlapInTime) {
    ScriptedClock clock;
    FakeDisk disk(clock, 3 * K64);
    // Writes before read-backs, the highest stream first: the order that would show it.
    disk.completionOrder = [&](const std::vector<uint32_t>&) {
        std::vector<FakeRequest> active = disk.InFlightRequests();
        std::sort(active.begin(), active.end(), [](const FakeRequest& a, const FakeRequest& b) {
            if (a.kind != b.kind) return a.kind == TransferKind::Write;
            return a.stream > b.stream;
        });
        return active.front().stream;
    };
    TestRun run = MakeRun(WriteReadVerify, 4, K64, 3 * K64, 1536);
    AdvanceUntilCounted(disk, run, 8);
    EXPECT_EQ(run.errorCount, 0u);
    // From the second pass on the blocks are the same every time and may overlap in time.
    EXPECT_EQ(run.bytesCounted, (3 * K64 - 1536) + 7 * 3 * K64);
}

TEST(Passes, CountsWholeKilobytesPerPass) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    // 1,536 bytes a pass count as 1 KB each, not 1.5.
    TestRun run = MakeRun(Read, 1, 1536, 1 << 20);
    AdvanceUntilCounted(disk, run, 2);
    EXPECT_EQ(run.slotKilobytes, 2u);
    EXPECT_EQ(run.bytesCounted, 2u * 1536);
    // A request that reports fewer bytes than it asked for counts none of them.
    disk.script = [](const FakeRequest&) { return FakeOutcome{RequestStart::Pending, true, 1024}; };
    DrainPasses(disk, run);
    run.slotKilobytes = 0;
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.slotKilobytes, 0u);
    EXPECT_EQ(run.errorCount, 1u);
}

TEST(Passes, WrapToTheVeryBeginningAfterTheEnd) {
    ScriptedClock clock;
    const int64_t size = 10 * K64 + 1000;  // not a multiple of the span
    FakeDisk disk(clock, size);
    TestRun run = MakeRun(Write, 4, K64, size, 5 * K64);  // begun at a start position
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.currentOffset, 9 * K64);
    // One full block and a cut one of 512 bytes, then less than a unit left.
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.currentOffset, 0);
    EXPECT_EQ(run.bytesCounted, 4 * K64 + K64 + 512);
    AdvanceUntilCounted(disk, run);
    EXPECT_EQ(run.currentOffset, 4 * K64);
    EXPECT_EQ(run.errorCount, 0u);
    const auto cut = std::find_if(disk.requests.begin(), disk.requests.end(),
                                  [](const FakeRequest& r) { return r.offset == 10 * K64; });
    ASSERT_NE(cut, disk.requests.end());
    EXPECT_EQ(cut->length, 512u);
}

TEST(Passes, StreamsPastTheEndIssueNothingAndAreNoError) {
    ScriptedClock clock;
    const int64_t size = K64 + 4096;
    FakeDisk disk(clock, size);
    TestRun run = MakeRun(WriteReadVerify, 16, K64, size);
    AdvanceUntilCounted(disk, run, 3);
    EXPECT_EQ(run.bytesCounted, 3u * (K64 + 4096));
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.currentOffset, 0);
    for (const FakeRequest& r : disk.requests) EXPECT_LT(r.stream, 2u);
}

TEST(Passes, BurstRepeatsTheSameBlocks) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(Read, 2, K64, 1 << 20, 4 * K64);
    run.burst = true;
    AdvanceUntilCounted(disk, run, 3);
    EXPECT_EQ(run.currentOffset, 4 * K64);
    EXPECT_EQ(run.bytesCounted, 3u * 2 * K64);
    for (const FakeRequest& r : disk.requests) EXPECT_EQ(r.offset, 4 * K64 + r.stream * K64);
}

TEST(Passes, DrainWaitsForEveryRequestInFlightAndCountsNone) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(WriteRead, 4, 4096, 1 << 20);
    AdvanceUntilCounted(disk, run);
    ASSERT_TRUE(disk.AnyInFlight()) << "the next pass has begun";
    const uint32_t kilobytes = run.slotKilobytes;
    disk.log.clear();
    DrainPasses(disk, run);
    EXPECT_FALSE(disk.AnyInFlight());
    ASSERT_EQ(disk.log.size(), 1u);
    EXPECT_EQ(disk.log[0].rfind("wait ", 0), 0u);
    EXPECT_EQ(disk.log[0].find("any"), std::string::npos) << "waits for all of them";
    EXPECT_EQ(run.slotKilobytes, kilobytes);
    EXPECT_EQ(run.errorCount, 0u);

    // The next pass starts afresh where the counted ones ended.
    disk.requests.clear();
    AdvancePasses(disk, run);
    EXPECT_EQ(disk.requests.front().offset, 4 * 4096);
    EXPECT_EQ(disk.requests.front().stream, 0u);

    disk.log.clear();
    DrainPasses(disk, run);
    DrainPasses(disk, run);
    EXPECT_EQ(disk.log.size(), 1u) << "nothing in flight: no wait";
}

}  // namespace

/*
 * Runs single passes of RunPass on a scripted disk and checks the order of its calls, the bytes it
 * counts and where the next pass begins. The disk logs starts, waits and results and answers each
 * request as its script says; without a script the requests stay pending until waited for and then
 * succeed. RunPass returns the bytes of the pass and updates the error count, kilobytes and offset
 * in the TestRun, so calling it again with the same run continues where the last pass ended.
 */
#include "engine/test_pass.h"

#include <gtest/gtest.h>

#include "engine/fake_engine.h"

namespace {

using Log = std::vector<std::string>;

constexpr uint32_t K64 = 65536;

// The run is zeroed first, so errors, kilobytes and the burst flag start from nothing. The sector
// size of 512 is the unit to which the last block before the end of the target is cut.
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

TEST(RunPass, PutsAllRequestsOfAPhaseInFlightBeforeWaiting) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(WriteReadVerify, 4, 4096, 1 << 20, 8192);
    EXPECT_EQ(RunPass(disk, run), 4u * 4096);
    // Stream i works at 8192 + i * 4096, in both phases. The first read starts only after the last
    // write's result, because it reads back what that phase wrote. The pass returns 4 * 4096, so
    // the read-back is not counted on top of the writes.
    EXPECT_EQ(disk.log, (Log{"start 0 W 8192 4096", "start 1 W 12288 4096", "start 2 W 16384 4096",
                             "start 3 W 20480 4096", "wait 0 1 2 3", "result 0", "result 1", "result 2", "result 3",
                             "start 0 R 8192 4096", "start 1 R 12288 4096", "start 2 R 16384 4096",
                             "start 3 R 20480 4096", "wait 0 1 2 3", "result 0", "result 1", "result 2",
                             "result 3"}));
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.slotKilobytes, 16u);
    EXPECT_EQ(run.currentOffset, 8192 + 4 * 4096);
}

TEST(RunPass, WaitsOnlyForRequestsStillInFlight) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    // Streams 0 and 2 complete inside the start call, which leaves 1 and 3 to wait for. The
    // results of all four are fetched all the same, since the byte counts come from there.
    disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        if (r.stream % 2 == 0) outcome.start = RequestStart::Done;
        return outcome;
    };
    TestRun run = MakeRun(Read, 4, 4096, 1 << 20);
    EXPECT_EQ(RunPass(disk, run), 4u * 4096);
    EXPECT_EQ(disk.log, (Log{"start 0 R 0 4096", "start 1 R 4096 4096", "start 2 R 8192 4096", "start 3 R 12288 4096",
                             "wait 1 3", "result 0", "result 1", "result 2", "result 3"}));

    disk.log.clear();
    disk.script = [](const FakeRequest&) { return FakeOutcome{RequestStart::Done}; };
    RunPass(disk, run);
    EXPECT_EQ(std::count(disk.log.begin(), disk.log.end(), std::string("wait")), 0);
    EXPECT_EQ(run.errorCount, 0u);
}

// One bad request among four fails the whole pass once, counts none of its bytes, and
// still lets every request in flight finish before the next pass reuses the buffers.
struct FailureCase {
    const char* name;
    TestMode mode;
    // Counted from 0 through both phases: with four streams, 0 to 3 are the writes of a
    // write-and-read mode and 4 to 7 its read-backs. 99 matches no request, which leaves the
    // failing wait as the only fault.
    uint32_t failingSerial;  // which request of the pass goes wrong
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
    // Counters that start above zero show that the pass adds one error instead of setting the
    // count, and that it leaves the kilobytes of earlier passes alone.
    run.errorCount = 5;
    run.slotKilobytes = 100;

    EXPECT_EQ(RunPass(disk, run), 0u);
    EXPECT_EQ(run.errorCount, 6u);
    EXPECT_EQ(run.slotKilobytes, 100u);
    EXPECT_EQ(run.currentOffset, 7 * K64);  // a failed pass is passed over like any other
    EXPECT_FALSE(disk.AnyInFlight());
    // Every request of the failing phase was issued, failed one included.
    EXPECT_GE(disk.requests.size(), 4u);
}

// A request can fail in three ways: refused at the start, so it is never in flight; accepted and
// failed once its result is fetched; or completed with a failure inside the start call.
FakeOutcome NotIssued() { return {RequestStart::Failed}; }
FakeOutcome FailsLater() { return {RequestStart::Pending, false}; }
FakeOutcome FailsAtOnce() { return {RequestStart::Done, false}; }
// Succeeds with the full length moved, which is what -1 stands for, so only comparing the data can
// reveal it.
FakeOutcome Corrupt() { return {RequestStart::Pending, true, -1, true}; }
// Reports success but moves 65,024 of 65,536 bytes, one sector less than asked.
FakeOutcome ShortRead() { return {RequestStart::Pending, true, K64 - 512}; }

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
                    FailureCase{"VerifyShortRead", WriteReadVerify, 4, ShortRead(), false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Streams 2 and 3 are still started after stream 1 was refused, and the wait leaves out only
// stream 1. It cannot be skipped, as the disk may use the buffers until the requests finish. No
// results are fetched, because the pass has already failed.
TEST(RunPass, AFailedRequestStillWaitsForTheOthersInFlight) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) { return r.stream == 1 ? NotIssued() : FakeOutcome{}; };
    TestRun run = MakeRun(WriteRead, 4, 4096, 1 << 20);
    RunPass(disk, run);
    // No read-back after a failed write phase.
    EXPECT_EQ(disk.log, (Log{"start 0 W 0 4096", "start 1 W 4096 4096", "start 2 W 8192 4096",
                             "start 3 W 12288 4096", "wait 0 2 3"}));
}

TEST(RunPass, ReadBackThatDiffersWithoutVerifyIsNoError) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    disk.script = [](const FakeRequest& r) { return r.kind == TransferKind::Read ? Corrupt() : FakeOutcome{}; };
    TestRun run = MakeRun(WriteRead, 2, K64, 1 << 20);
    EXPECT_EQ(RunPass(disk, run), 2 * K64);
    EXPECT_EQ(run.errorCount, 0u);
}

TEST(RunPass, VerifiesAgainstWhatWasWritten) {
    ScriptedClock clock;
    FakeDisk disk(clock, 30 * K64);
    TestRun run = MakeRun(WriteReadVerify, 3, K64, 30 * K64);
    // Ten passes of three blocks cover the 30 blocks exactly once, so the offset is back at 0 and
    // each byte of the disk has been written.
    for (int i = 0; i < 10; ++i) RunPass(disk, run);
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.slotKilobytes, 10u * 3 * 64);
    EXPECT_EQ(run.currentOffset, 0);
    // Every written block holds the pattern.
    const uint8_t* pattern = disk.WriteBuffer(0);
    for (size_t offset = 0; offset < disk.contents.size(); ++offset) {
        // Stops at the first difference, where EXPECT could print nearly two million lines.
        ASSERT_EQ(disk.contents[offset], pattern[offset % K64]) << offset;
    }
}

TEST(RunPass, CountsWholeKilobytesPerPass) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    // 1,536 bytes a pass count as 1 KB each, not 1.5.
    TestRun run = MakeRun(Read, 1, 1536, 1 << 20);
    // Each pass is rounded down by itself: 1536 / 1024 gives 1, twice. Adding up the bytes first
    // would give 3.
    RunPass(disk, run);
    RunPass(disk, run);
    EXPECT_EQ(run.slotKilobytes, 2u);
    // The byte count is what the requests report, not what was asked for.
    disk.script = [](const FakeRequest&) { return FakeOutcome{RequestStart::Pending, true, 1024}; };
    run.slotKilobytes = 0;
    EXPECT_EQ(RunPass(disk, run), 1024u);
    EXPECT_EQ(run.slotKilobytes, 1u);
}

TEST(RunPass, WrapsToTheVeryBeginningAfterTheEnd) {
    ScriptedClock clock;
    const int64_t size = 10 * K64 + 1000;  // not a multiple of the span
    FakeDisk disk(clock, size);
    TestRun run = MakeRun(Write, 4, K64, size, 5 * K64);  // begun at a start position
    RunPass(disk, run);
    EXPECT_EQ(run.currentOffset, 9 * K64);
    RunPass(disk, run);  // one full block and a cut one of 512 bytes, then less than a unit left
    EXPECT_EQ(disk.requests.back().offset, 10 * K64);
    EXPECT_EQ(disk.requests.back().length, 512u);
    // The cut block leaves 488 bytes, less than a sector. The run goes on at 0 and not at 5 * K64,
    // where it began.
    EXPECT_EQ(run.currentOffset, 0);
    RunPass(disk, run);
    EXPECT_EQ(disk.requests.back().offset, 3 * K64);
    EXPECT_EQ(run.errorCount, 0u);
}

TEST(RunPass, StreamsPastTheEndIssueNothingAndAreNoError) {
    ScriptedClock clock;
    const int64_t size = K64 + 4096;
    FakeDisk disk(clock, size);
    TestRun run = MakeRun(WriteReadVerify, 16, K64, size);
    // Stream 0 gets a full block, stream 1 the last 4,096 bytes, and streams 2 to 15 have nothing
    // left to do.
    EXPECT_EQ(RunPass(disk, run), K64 + 4096);
    EXPECT_EQ(disk.requests.size(), 4u);  // two writes and two read-backs
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_EQ(run.currentOffset, 0);
}

TEST(RunPass, BurstRepeatsTheSameBlocks) {
    ScriptedClock clock;
    FakeDisk disk(clock, 1 << 20);
    TestRun run = MakeRun(Read, 2, K64, 1 << 20, 4 * K64);
    run.burst = true;
    for (int i = 0; i < 3; ++i) RunPass(disk, run);
    EXPECT_EQ(run.currentOffset, 4 * K64);
    // In each pass stream 0 reads at 4 * K64 and stream 1 at 5 * K64.
    for (const FakeRequest& r : disk.requests) EXPECT_EQ(r.offset, 4 * K64 + r.stream * K64);
}

}  // namespace

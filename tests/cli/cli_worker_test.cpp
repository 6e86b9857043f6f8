/*
 * Checks which command the command-line worker gives next, then runs whole tests through RunWorker
 * with a fake disk, target and clock in place of real ones. A Rig holds one run: a test changes
 * its options, target or disk hooks first, calls Run, then compares the record, the listener's
 * lines and the system's log with exact figures. Time passes only as the disk serves requests, so
 * each expected number can be worked out by hand from 10 ms a request and 500 ms a slot. The disk
 * and the system share one clock, which starts at 1000 and which some hooks read to act at a
 * chosen moment.
 */
#include "cli/cli_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_report.h"
#include "engine/fake_engine.h"
#include "engine/worker_loop.h"

namespace {

// The schedule keeps its place between calls, so the order of the calls is the test. The second
// argument is the user's stop request and the third says that the time is up.
TEST(CommandSchedule, StartsThenLooksUntilTheTestEndsThenStopsAndQuits) {
    CommandSchedule schedule;
    EXPECT_EQ(NextCommand(schedule, false, false), Start);
    EXPECT_EQ(NextCommand(schedule, false, false), WorkerCommandNone);
    EXPECT_EQ(NextCommand(schedule, false, false), WorkerCommandNone);
    EXPECT_EQ(NextCommand(schedule, false, true), Stop);  // its time is up: the worker waits
    EXPECT_FALSE(schedule.stoppedByUser);
    EXPECT_EQ(NextCommand(schedule, false, true), Quit);
    // Quit repeats once it is reached, even when neither flag is raised any more.
    EXPECT_EQ(NextCommand(schedule, false, false), Quit);
}

TEST(CommandSchedule, TheUsersStopEndsTheTestBeforeItsTime) {
    CommandSchedule schedule;
    EXPECT_EQ(NextCommand(schedule, true, true), Start);  // Start comes first whatever happens
    EXPECT_EQ(NextCommand(schedule, false, false), WorkerCommandNone);
    EXPECT_EQ(NextCommand(schedule, true, false), Stop);
    EXPECT_TRUE(schedule.stoppedByUser);
    EXPECT_EQ(NextCommand(schedule, true, true), Quit);
}

// A stop asked for once the test had ended by its time cut nothing short.
TEST(CommandSchedule, AStopAfterTheTestsTimeIsNotTheUsers) {
    CommandSchedule schedule;
    EXPECT_EQ(NextCommand(schedule, false, false), Start);
    // Both flags are up in the same call. The time wins, so the stop is not put down to the user,
    // whereas line by line above a stop request alone sets stoppedByUser.
    EXPECT_EQ(NextCommand(schedule, true, true), Stop);
    EXPECT_FALSE(schedule.stoppedByUser);
}

// The system under the worker: a clock that moves only with the fake disk's requests, a
// target that opens as told, and a stop request that a listener can raise.
class ScriptedSystem final : public CliSystem {
public:
    explicit ScriptedSystem(ScriptedClock& clock) : clock_(clock) {}

    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override {
        // The mode is logged as its number, so WriteReadVerify shows as 4 in the expected log
        // text.
        log.push_back("open " + std::to_string(mode) + " " + std::to_string(streamCount));
        // Only a target that opened counts as one that must be closed again.
        if (target.opened) ++openTargets;
        return target;
    }
    void CloseTarget() override {
        log.push_back("close");
        // Set to zero instead of counted down, because a start closes first even when nothing is
        // open and a decrement would then go to -1. A zero therefore shows that a close followed
        // the last successful open, not that opens and closes come in pairs.
        openTargets = 0;
    }
    uint32_t Now() override { return clock_.now; }
    bool StopRequested() override { return stopRequested; }

    // Opens without an error, 16 MB long in sectors of 512 bytes. The offset percentages expected
    // below are shares of these 16384 KB.
    TargetOpening target{true, 0, 1 << 24, 512};
    bool stopRequested = false;
    int openTargets = 0;
    std::vector<std::string> log;

private:
    ScriptedClock& clock_;
};

class RecordingListener final : public CliRunListener {
public:
    void OnRateSample(const RateSample& sample) override {
        lines.push_back("sample " + std::to_string(sample.kilobytes));
        // Formatted as the sample arrives, so printed gets one entry per sample while lines also
        // holds block size and check events. The two share indexes only in runs without those
        // events.
        printed.push_back(ConsoleText(ResultLine(sample)));
        // Calling an empty std::function throws, so the hook is tested first.
        if (onSample) onSample(sample);
    }
    void OnBlockSizeChanged(uint32_t blockSize) override { lines.push_back("blocksize " + std::to_string(blockSize)); }
    void OnCheckProgress(const TestProgress& progress) override {
        lines.push_back("check " + std::to_string(static_cast<int>(progress.checkPhase)) + " " +
                        std::to_string(progress.checkBytesDone));
    }

    std::vector<std::string> lines;
    std::vector<std::string> printed;  // as the terminal gets them
    std::function<void(const RateSample&)> onSample;
};

// One run with its defaults: a 2 s read test with a fixed block of 64 KB.
struct Rig {
    Rig() {
        options.mode = Read;
        options.target = "t";
        options.seconds = 2;
        options.blockSize = 65536;
        // The size and its index are set as a pair: 65536 goes with 7, 4096 with 3, and 0 with 0
        // for an auto test. A test that changes one must change the other.
        options.blockSizeIndex = 7;
        disk.msPerRequest = 10;  // 50 reads of 64 KB fill each 500 ms slot
    }
    // The worker and its state last only for the call. What a test examines afterwards lives in
    // the Rig's own members, which the worker fills through the listener and the record.
    int Run() {
        CliWorker worker(options, system, listener, record);
        WorkerState state{};
        return RunWorker(worker, disk, state);
    }

    CliOptions options;
    // Declared before the disk and the system because both are built from it, and members are
    // initialised in the order of declaration.
    ScriptedClock clock;
    FakeDisk disk{clock, 1 << 24, 1 << 20, false};
    ScriptedSystem system{clock};
    RecordingListener listener;
    CliRunRecord record;
};

TEST(CliWorker, RunsTheTestForItsTimeInSlotsThenClosesTheTarget) {
    Rig rig;
    EXPECT_EQ(rig.Run(), 0);
    // Started at 1,000; slots end at 1,500 ... 3,000, and the time is up after the fourth.
    EXPECT_EQ(rig.record.slotKilobytes, (std::vector<uint32_t>{3200, 3200, 3200, 3200}));
    EXPECT_EQ(rig.listener.lines,
              (std::vector<std::string>{"sample 3200", "sample 3200", "sample 3200", "sample 3200"}));
    // A fixed block size is not reported as a change, so the list stays empty and no blocksize
    // line appears among the samples.
    EXPECT_TRUE(rig.record.blockSizes.empty());
    EXPECT_EQ(rig.record.errorCount, 0u);
    EXPECT_EQ(rig.record.slotMilliseconds, (std::vector<uint32_t>{500, 500, 500, 500}));
    // 13,107,200 bytes, less than the target's 16 MB, so the run ends before the reads reach the
    // end of the target.
    EXPECT_EQ(rig.record.bytesMoved, 4u * 3200 * 1024);
    EXPECT_FALSE(rig.record.stoppedByUser) << "it ran its time";
    EXPECT_FALSE(rig.record.targetFailed);
    EXPECT_EQ(rig.clock.now, 3000u);
    EXPECT_EQ(rig.system.openTargets, 0) << "closed at Stop";
    EXPECT_EQ(rig.system.log.back(), "close");
}

TEST(CliWorker, TheSettingsComeFromTheOptions) {
    Rig rig;
    rig.options.mode = WriteReadVerify;
    rig.options.streamCount = 3;
    rig.options.blockSize = 4096;
    rig.options.blockSizeIndex = 3;
    rig.options.startPercent = 50;
    rig.options.seconds = 1;
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.system.log.at(1), "open 4 3");  // after the close that every start begins with
    // An ASSERT, since front() on an empty vector is undefined and the test must end here instead.
    ASSERT_FALSE(rig.disk.requests.empty());
    const FakeRequest& first = rig.disk.requests.front();
    EXPECT_EQ(first.kind, TransferKind::Write);
    EXPECT_EQ(first.length, 4096u);
    // 50 percent of 16,777,216 bytes is 8,388,608.
    EXPECT_EQ(first.offset, (1 << 24) / 2);
    // The second request already belongs to the next stream: the streams take turns instead of one
    // finishing first.
    EXPECT_EQ(rig.disk.requests.at(1).stream, 1u);
    EXPECT_EQ(rig.record.slotKilobytes.size(), 2u);
}

TEST(CliWorker, AnAutoTestReportsEachSizeItChooses) {
    Rig rig;
    rig.options.blockSize = 0;
    rig.options.blockSizeIndex = 0;
    rig.options.seconds = 2;  // four slots: at most four moves up from 64 KB, within the fake's 1 MB buffers
    EXPECT_EQ(rig.Run(), 0);
    ASSERT_FALSE(rig.record.blockSizes.empty());
    EXPECT_EQ(rig.record.blockSizes.front(), DefaultAutoBlockSize) << "the start size is reported first";
    EXPECT_EQ(rig.listener.lines.front(), "blocksize 65536");
    // Each later size is a move of one row of the table.
    for (size_t i = 1; i < rig.record.blockSizes.size(); ++i) {
        const int32_t before = FindBlockSizeRow(rig.record.blockSizes[i - 1]);
        const int32_t after = FindBlockSizeRow(rig.record.blockSizes[i]);
        // A move may go up or down, hence the absolute value. The same size reported twice in a
        // row would give 0 and fail.
        EXPECT_EQ(std::abs(after - before), 1) << i;
    }
    // Without this the loop above would pass with nothing compared when only the start size was
    // reported.
    EXPECT_GT(rig.record.blockSizes.size(), 1u) << "the fake disk's rate grows with the size: the tuner moves";
}

TEST(CliWorker, TheUsersStopEndsTheTestAfterTheRequestInWhichItCame) {
    Rig rig;
    rig.options.seconds = 60;
    // 100 ms into the third slot.
    rig.disk.onStart = [&](const FakeRequest&) {
        // Equality is enough because the clock goes from 1000 in steps of 10 and so lands on 2100
        // exactly. By then 110 requests have run, 50 + 50 + 10, and the last ten make the 640 KB
        // of the cut slot.
        if (rig.clock.now == 2100) rig.system.stopRequested = true;
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.record.slotKilobytes, (std::vector<uint32_t>{3200, 3200, 640}));
    EXPECT_EQ(rig.record.slotMilliseconds, (std::vector<uint32_t>{500, 500, 100}));
    EXPECT_TRUE(rig.record.stoppedByUser);
    EXPECT_EQ(rig.disk.requests.size(), 110u);
    EXPECT_EQ(rig.system.openTargets, 0);
}

// Ctrl+C 1.3 s into a 10 s test: the printed slots, the summary and the JSON tell the same
// test, the cut slot at the rate of the others.
TEST(CliWorker, AStopInMidSlotIsReportedAlikeEverywhere) {
    Rig rig;
    rig.options.seconds = 10;
    rig.options.modeWord = "read";
    rig.disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        // One failure among the 30 requests of the third slot: it takes its 10 ms but moves no
        // bytes, leaving 29 × 64 = 1856 KB in 300 ms.
        outcome.succeeds = r.serial != 120;  // in the slot the stop cuts
        return outcome;
    };
    rig.disk.onStart = [&](const FakeRequest&) {
        if (rig.clock.now == 2300) rig.system.stopRequested = true;
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.record.slotKilobytes, (std::vector<uint32_t>{3200, 3200, 1856}));
    EXPECT_EQ(rig.record.slotRequests, (std::vector<uint32_t>{50, 50, 29}));
    EXPECT_EQ(rig.record.slotMilliseconds, (std::vector<uint32_t>{500, 500, 300}));
    EXPECT_EQ(rig.record.bytesMoved, (3200u + 3200 + 1856) * 1024);
    EXPECT_EQ(rig.record.latency.count, 129u);
    EXPECT_EQ(rig.record.errorCount, 1u);
    EXPECT_TRUE(rig.record.stoppedByUser);

    ASSERT_EQ(rig.listener.printed.size(), 3u);
    EXPECT_EQ(rig.listener.printed[0], "result: 6400KB/s\toffset: 19% 3200KB\n");
    // The rate uses the slot's real 300 ms: 1856 / 0.3 is 6186.7, cut to 6186. The offset counts
    // the failed request too: 130 × 64 = 8320 KB, which is 50.8 percent of the target, cut to 50.
    EXPECT_EQ(rig.listener.printed[2], "result: 6186KB/s\toffset: 50% 8320KB\n");
    // Averages are over the 1.3 s that ran, not the 10 s asked for: 8,454,144 bytes / 1.3 s is 6.2
    // MB a second, and 129 completed requests / 1.3 s is 99.
    EXPECT_EQ(SummaryText(rig.options, rig.record),
              "average: 6.2 MB\nerrors: 1\nstopped by the user after 1.3 s\n"
              "iops: 99 latency: min 10.0ms mean 10.0ms p50 10.0ms p90 10.0ms p99 10.0ms p99.9 10.0ms max 10.0ms\n");
    const std::string json = RunJson(CliRunReport(rig.options, rig.record));
    // Each part spans neighbouring keys, so the order of the keys and the commas between them are
    // checked along with the values.
    for (const char* part : {"\"slotsKB\":[3200,3200,1856],\"slotsRequests\":[50,50,29],\"elapsedMs\":1300,",
                             "\"bytesMoved\":8454144,", "\"iops\":99,\"errors\":1,\"stoppedByUser\":true,",
                             "\"latency\":{\"count\":129,"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

// A second's warm-up before a 1 s test: its two slots are printed, marked, and kept in no
// figure; the test's own two follow, and the run's record, summary and JSON are theirs.
TEST(CliWorker, TheWarmupIsPrintedButCountedNowhere) {
    Rig rig;
    rig.options.seconds = 1;
    rig.options.warmupSeconds = 1;
    rig.options.modeWord = "read";
    // The warm-up's reads take twice as long: its rate and latency would show if counted.
    rig.disk.onStart = [&](const FakeRequest&) {
        // Adds 10 ms to each request before 2000, so a warm-up slot holds 25 reads, or 1600 KB,
        // where a slot of the test holds 50.
        if (rig.clock.now < 2000) rig.clock.now += 10;
    };
    EXPECT_EQ(rig.Run(), 0);
    // An ASSERT because the lines below index printed, which has as many entries as there are
    // samples here.
    ASSERT_EQ(rig.listener.lines,
              (std::vector<std::string>{"sample 1600", "sample 1600", "sample 3200", "sample 3200"}));
    EXPECT_EQ(rig.listener.printed[1], "result: 3200KB/s\toffset: 19% 3200KB\twarmup\n");
    // The test goes on from where the warm-up left the disk: its first slot ends at 3200 + 3200 =
    // 6400 KB, not back at 3200.
    EXPECT_EQ(rig.listener.printed[2], "result: 6400KB/s\toffset: 39% 6400KB\n");
    EXPECT_EQ(rig.record.slotKilobytes, (std::vector<uint32_t>{3200, 3200}));
    EXPECT_EQ(rig.record.slotRequests, (std::vector<uint32_t>{50, 50}));
    EXPECT_EQ(rig.record.slotMilliseconds, (std::vector<uint32_t>{500, 500}));
    EXPECT_EQ(rig.record.warmupSlots, 2u);
    EXPECT_EQ(rig.record.bytesMoved, 2u * 3200 * 1024);
    EXPECT_EQ(rig.record.latency.count, 100u);
    // In nanoseconds: 10 ms. One warm-up read of 20 ms let into the figures would double it.
    EXPECT_EQ(rig.record.latency.max, 10000000u);
    // The measured span begins at the offset the warm-up reached.
    EXPECT_EQ(rig.record.sweep.spanStart, 3200 * 1024);
    EXPECT_FALSE(rig.record.stoppedByUser);
    EXPECT_EQ(rig.clock.now, 3000u) << "a second of warm-up, then the test's second";
    // 6,553,600 bytes in one second is exactly 6.25 MB, and the half rounds up to 6.3.
    EXPECT_EQ(SummaryText(rig.options, rig.record),
              "average: 6.3 MB\n"
              "iops: 100 latency: min 10.0ms mean 10.0ms p50 10.0ms p90 10.0ms p99 10.0ms p99.9 10.0ms max 10.0ms\n");
    const std::string json = RunJson(CliRunReport(rig.options, rig.record));
    for (const char* part : {"\"timeSeconds\":1,\"warmupSeconds\":1,", "\"slotsKB\":[3200,3200],",
                             "\"elapsedMs\":1000,\"bytesMoved\":6553600,", "\"stoppedInWarmup\":false,"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

// Ctrl+C in the warm-up: nothing was measured, and every report says so.
TEST(CliWorker, AStopInTheWarmupLeavesNothingMeasured) {
    Rig rig;
    rig.options.seconds = 10;
    rig.options.warmupSeconds = 5;
    rig.options.modeWord = "read";
    rig.disk.onStart = [&](const FakeRequest&) {
        // 800 ms in, after 80 reads: 50 fill the first warm-up slot and 30 make the 1920 KB of the
        // cut one, which still counts among the warmupSlots.
        if (rig.clock.now == 1800) rig.system.stopRequested = true;
    };
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(rig.listener.lines, (std::vector<std::string>{"sample 3200", "sample 1920"}));
    EXPECT_TRUE(rig.record.slotKilobytes.empty());
    EXPECT_EQ(rig.record.warmupSlots, 2u);
    EXPECT_EQ(rig.record.warmupMilliseconds, 800u);
    EXPECT_EQ(rig.record.bytesMoved, 0u);
    EXPECT_EQ(rig.record.latency.count, 0u);
    EXPECT_TRUE(rig.record.stoppedByUser);
    // With no measured time there is nothing to divide by, so the average and the iops read 0 and
    // the latency reads none.
    EXPECT_EQ(SummaryText(rig.options, rig.record),
              "average: 0.0 B\nstopped by the user during the warm-up after 0.8 s: nothing was measured\n"
              "iops: 0 latency: none\n");
    const std::string json = RunJson(CliRunReport(rig.options, rig.record));
    for (const char* part : {"\"warmupSeconds\":5,", "\"slotsKB\":[],", "\"bytesMoved\":0,\"averageBytesPerSecond\":0,",
                             "\"stoppedByUser\":true,\"stoppedInWarmup\":true,", "\"latency\":{\"count\":0,"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

// Run still returns 0: a target that fails is told through targetFailed and failureReason, so a
// caller that looks only at the return value would miss it. The system's reason, 13, arrives
// unchanged.
TEST(CliWorker, ATargetThatDoesNotOpenEndsTheRunWithItsReason) {
    Rig rig;
    rig.system.target = TargetOpening{false, 13, 0, 0};
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(rig.record.targetFailed);
    EXPECT_EQ(rig.record.failureReason, 13u);
    EXPECT_TRUE(rig.record.slotKilobytes.empty());
    EXPECT_TRUE(rig.disk.requests.empty());
    EXPECT_EQ(rig.clock.now, 1000u) << "ended without waiting for the test's time";
}

// 511 bytes is one short of a single 512-byte sector. Unlike the case above this target did open,
// so it has to be closed again before the run ends.
TEST(CliWorker, ATargetTooSmallToTestIsReportedAsSuch) {
    Rig rig;
    rig.system.target = TargetOpening{true, 0, 511, 512};
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_TRUE(rig.record.targetFailed);
    EXPECT_EQ(rig.record.failureReason, TargetTooSmallError);
    EXPECT_EQ(rig.system.openTargets, 0);
}

TEST(CliWorker, FailedPassesAreCounted) {
    Rig rig;
    rig.options.seconds = 1;
    rig.disk.script = [](const FakeRequest& r) {
        FakeOutcome outcome;
        // Ten failures in any hundred consecutive serials and five in each slot of 50, so a slot
        // keeps 45 reads of 64 KB, or 2880 KB. Failed requests use up time like the others, which
        // is why the slot does not fill up to 3200.
        outcome.succeeds = r.serial % 10 != 0;
        return outcome;
    };
    EXPECT_EQ(rig.Run(), 0);
    // 100 passes of one request in the second: every tenth failed.
    EXPECT_EQ(rig.record.errorCount, 10u);
    EXPECT_EQ(rig.record.slotKilobytes, (std::vector<uint32_t>{45 * 64, 45 * 64}));
}

}  // namespace

#include "crash/crash_log_retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t SharingViolation = 32;
constexpr uint32_t LockViolation = 33;
constexpr uint32_t NeverOpens = 0xFFFFFFFFu;

// A crash log held by someone else until `openAfterMs` has passed since the first
// attempt. Time moves only when the rule sleeps and, when `attemptCostMs` is set, while
// an attempt hangs (a slow network share).
class ScriptedLog final : public OpenAttempts {
public:
    ScriptedLog(uint32_t error, uint32_t openAfterMs, uint32_t startTick, uint32_t attemptCostMs = 0)
        : error_(error), openAfterMs_(openAfterMs), start_(startTick), tick_(startTick), cost_(attemptCostMs) {}

    bool TryOpen(uint32_t* error) override {
        ++attempts;
        lastWasSleep_ = false;
        const uint32_t now = tick_;
        tick_ += cost_;
        if (openAfterMs_ != NeverOpens && now - start_ >= openAfterMs_) return true;
        *error = error_;
        return false;
    }
    uint32_t TickCount() override { return tick_; }
    void Sleep(uint32_t milliseconds) override {
        // Within a round the rule sleeps right after each failed attempt; the pause
        // between two rounds comes right after the round's last sleep.
        if (lastWasSleep_) {
            roundPauses.push_back(milliseconds);
        } else {
            retrySleeps.push_back(milliseconds);
        }
        lastWasSleep_ = true;
        tick_ += milliseconds;
    }

    uint32_t Elapsed() const { return tick_ - start_; }

    int attempts = 0;
    std::vector<uint32_t> retrySleeps;
    std::vector<uint32_t> roundPauses;

private:
    uint32_t error_;
    uint32_t openAfterMs_;
    uint32_t start_;
    uint32_t tick_;
    uint32_t cost_;
    bool lastWasSleep_ = false;
};

struct WaitCase {
    const char* name;
    uint32_t error;
    uint32_t openAfterMs;
    uint32_t startTick;
    uint32_t attemptCostMs;
    bool opens;
    uint32_t minElapsed;  // time spent when the rule returns
    uint32_t maxElapsed;
    size_t roundPauses;
};

class CrashLogWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(CrashLogWaitTest, RetriesInRoundsOfTenSecondsUntilTheFileOpensOrThreeMinutesPass) {
    const WaitCase& c = GetParam();
    ScriptedLog log(c.error, c.openAfterMs, c.startTick, c.attemptCostMs);
    uint32_t lastError = 0;
    EXPECT_EQ(OpenCrashLogWithRetry(log, &lastError), c.opens);
    EXPECT_GE(log.Elapsed(), c.minElapsed);
    EXPECT_LE(log.Elapsed(), c.maxElapsed);
    if (!c.opens) {
        EXPECT_EQ(lastError, c.error);
    }
    for (uint32_t sleep : log.retrySleeps) EXPECT_EQ(sleep, 100u);
    EXPECT_EQ(log.roundPauses.size(), c.roundPauses);
    for (uint32_t pause : log.roundPauses) {
        EXPECT_GE(pause, 50u);
        EXPECT_LE(pause, 149u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, CrashLogWaitTest,
    testing::Values(
        // Held for 25 s: two full rounds, two pauses, and the third round opens it on the
        // first attempt at or after 25 s.
        WaitCase{"LockedFor25Seconds", SharingViolation, 25000, 0, 0, true, 25000, 25000 + 149, 2},
        // Held for ever: round 18 is the first to end at or after 180 s, whatever the pauses.
        WaitCase{"LockedForEver", SharingViolation, NeverOpens, 0, 0, false, 180000, 180000 + 17 * 149, 17},
        WaitCase{"RegionLockedForEver", LockViolation, NeverOpens, 5000, 0, false, 180000, 180000 + 17 * 149, 17},
        // The tick counter wraps 30 s into the wait: neither an early nor an endless wait.
        WaitCase{"LockedForEverWhileTheClockWraps", SharingViolation, NeverOpens, 0xFFFFFFFFu - 30000, 0, false,
                 180000, 180000 + 17 * 149, 17},
        WaitCase{"LockedFor25SecondsWhileTheClockWraps", SharingViolation, 25000, 0xFFFFFFFFu - 12000, 0, true,
                 25000, 25000 + 149, 2},
        // Attempts that hang for 4 s each count towards the three minutes too.
        WaitCase{"SlowAttempts", SharingViolation, NeverOpens, 0, 4000, false, 180000, 180000 + 12200 + 149, 14}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST(OpenCrashLogWithRetry, OpensAtOnceWhenNobodyHoldsTheFile) {
    ScriptedLog log(SharingViolation, 0, 1234);
    uint32_t lastError = 0;
    EXPECT_TRUE(OpenCrashLogWithRetry(log, &lastError));
    EXPECT_EQ(log.attempts, 1);
    EXPECT_EQ(log.Elapsed(), 0u);
}

TEST(OpenCrashLogWithRetry, AMissingFolderEndsTheWaitAtOnce) {
    ScriptedLog log(ErrorPathNotFound, NeverOpens, 1000);
    uint32_t lastError = 0;
    EXPECT_FALSE(OpenCrashLogWithRetry(log, &lastError));
    EXPECT_EQ(lastError, ErrorPathNotFound);
    EXPECT_EQ(log.attempts, 1);
    EXPECT_TRUE(log.retrySleeps.empty());
    EXPECT_TRUE(log.roundPauses.empty());
}

// "Not found" and "bad name" end a round at once, but only a missing folder ends the
// wait: the rule keeps trying with pauses alone until the three minutes are over.
TEST(OpenCrashLogWithRetry, OtherErrorsThatEndARoundStillWaitThreeMinutes) {
    for (uint32_t error : {ErrorFileNotFound, ErrorInvalidName}) {
        ScriptedLog log(error, NeverOpens, 0);
        uint32_t lastError = 0;
        EXPECT_FALSE(OpenCrashLogWithRetry(log, &lastError));
        EXPECT_EQ(lastError, error);
        EXPECT_GE(log.Elapsed(), 180000u);
        EXPECT_LE(log.Elapsed(), 180000u + 149);
        // Every sleep here is a pause: attempt, pause, attempt, ...
        EXPECT_EQ(log.retrySleeps.size() + log.roundPauses.size(), static_cast<size_t>(log.attempts - 1));
        for (uint32_t pause : log.retrySleeps) {
            EXPECT_GE(pause, 50u);
            EXPECT_LE(pause, 149u);
        }
    }
}

TEST(OpenCrashLogWithRetry, ThePauseBetweenRoundsFollowsTheClock) {
    // The first round starting at tick 0 ends at 10000 ms; (10000 xor 12345) mod 100 is 29.
    ScriptedLog log(SharingViolation, 10500, 0);
    uint32_t lastError = 0;
    EXPECT_TRUE(OpenCrashLogWithRetry(log, &lastError));
    ASSERT_EQ(log.roundPauses.size(), 1u);
    EXPECT_EQ(log.roundPauses[0], 79u);
}

}  // namespace

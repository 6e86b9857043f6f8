/*
 * Drives RetryOpen with a scripted opener that also serves as its clock, so waits of many seconds
 * run instantly and end at exact ticks. The tests pin three outcomes: giving up at once on errors
 * that rule the path out, retrying other errors until the time-out, and succeeding part-way. Each
 * run is judged by the attempts made, the sleeps recorded and the error handed back.
 */
#include "core/open_retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fails with a given error a number of times, then opens (or never opens). Time moves
// only when the rule sleeps.
class ScriptedAttempts final : public OpenAttempts {
public:
    ScriptedAttempts(uint32_t error, int failuresBeforeOpen, uint32_t startTick)
        : error_(error), failuresLeft_(failuresBeforeOpen), tick_(startTick) {}

    bool TryOpen(uint32_t* error) override {
        ++attempts;
        if (failuresLeft_ == 0) return true;
        // Only a positive count goes down, so -1 stays put and each attempt fails; a count of 3
        // gives three failures and opens on the fourth attempt.
        if (failuresLeft_ > 0) --failuresLeft_;
        *error = error_;
        return false;
    }
    uint32_t TickCount() override { return tick_; }
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        // Unsigned arithmetic lets the tick wrap past 2^32, which the "Wraps" case depends on.
        tick_ += milliseconds;
    }

    int attempts = 0;
    std::vector<uint32_t> sleeps;

private:
    uint32_t error_;
    int failuresLeft_;  // -1: never opens
    uint32_t tick_;
};

constexpr uint32_t SharingViolation = 32;
constexpr uint32_t AccessDenied = 5;

TEST(RetryOpen, ErrorsThatSayThePathCannotExistStopAfterOneAttempt) {
    for (uint32_t error : {ErrorFileNotFound, ErrorPathNotFound, ErrorInvalidName}) {
        ScriptedAttempts attempts(error, -1, 1000);
        uint32_t lastError = 0;
        EXPECT_FALSE(RetryOpen(attempts, 10000, &lastError));
        EXPECT_EQ(attempts.attempts, 1) << error;
        EXPECT_TRUE(attempts.sleeps.empty()) << error;
        EXPECT_EQ(lastError, error);
    }
}

struct RetryCase {
    const char* name;
    uint32_t error;
    int32_t timeoutMs;
    uint32_t startTick;
    int expectedAttempts;
    uint32_t expectedSleep;
};

class RetryUntilTimeoutTest : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryUntilTimeoutTest, KeepsTryingAHundredthOfTheTimeoutApart) {
    const RetryCase& c = GetParam();
    ScriptedAttempts attempts(c.error, -1, c.startTick);
    uint32_t lastError = 0;
    EXPECT_FALSE(RetryOpen(attempts, c.timeoutMs, &lastError));
    EXPECT_EQ(attempts.attempts, c.expectedAttempts);
    // A sleep follows the last failed attempt too, so both counts match: 100 sleeps of 100 ms take
    // the tick from 5000 to 15000, where the 10000 ms are used up.
    ASSERT_EQ(attempts.sleeps.size(), static_cast<size_t>(c.expectedAttempts));
    for (uint32_t sleep : attempts.sleeps) EXPECT_EQ(sleep, c.expectedSleep);
    EXPECT_EQ(lastError, c.error);
}

// In "Wraps" the start lies 4096 ms before the wrap: the 41st sleep crosses it to tick 4, and the
// run ends at tick 5904.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, RetryUntilTimeoutTest,
    testing::Values(RetryCase{"TestTarget", SharingViolation, 10000, 5000, 100, 100},
                    RetryCase{"Volume", AccessDenied, 1000, 5000, 100, 10},
                    // Time-out 0: one attempt, a sleep of 0, and the limit has been reached.
                    RetryCase{"NetworkDrive", SharingViolation, 0, 5000, 1, 0},
                    // The tick count wraps during the wait; the signed difference still ends it on time.
                    RetryCase{"Wraps", SharingViolation, 10000, 0xFFFFF000u, 100, 100}),
    [](const testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// Three failures cost 300 ms, far below the time-out, and the attempt that opens is not followed
// by a sleep.
TEST(RetryOpen, OpensOnALaterAttemptOnceTheHolderLetsGo) {
    ScriptedAttempts attempts(SharingViolation, 3, 0);
    uint32_t lastError = 0;
    EXPECT_TRUE(RetryOpen(attempts, 10000, &lastError));
    EXPECT_EQ(attempts.attempts, 4);
    EXPECT_EQ(attempts.sleeps.size(), 3u);
}

}  // namespace

#include "cli/completion_wait.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t Us = 1000;

WaitTimes Learned(uint64_t sleepNs, uint64_t watchNs, uint32_t waitsSinceOther = 0) {
    WaitTimes times;
    times.smoothedNs[0] = sleepNs;
    times.smoothedNs[1] = watchNs;
    times.samples[0] = WaitsToLearn;
    times.samples[1] = WaitsToLearn;
    times.waitsSinceOther = waitsSinceOther;
    return times;
}

TEST(CompletionWait, PlanFollowsWhatEachWayTook) {
    WaitTimes sleepOnly;
    sleepOnly.smoothedNs[0] = 30 * Us;
    sleepOnly.samples[0] = WaitsToLearn;
    WaitTimes sleepHalfLearned = sleepOnly;
    sleepHalfLearned.samples[0] = WaitsToLearn - 1;
    WaitTimes quickSleepOnly = sleepOnly;
    quickSleepOnly.smoothedNs[0] = 10 * Us;

    const struct {
        const char* name;
        WaitTimes times;
        uint32_t inFlight;
        WaitWay way;
        uint64_t watchNs;
        uint64_t bytesInFlight = 4096;
    } cases[] = {
        {"nothing learned yet", WaitTimes{}, 1, WaitWay::Sleep, 0},
        {"sleeping not learned yet", sleepHalfLearned, 1, WaitWay::Sleep, 0},
        {"sleeping learned, watching not: try it", sleepOnly, 1, WaitWay::Watch, LongestWatchNs},
        {"a watch lasts twice a sleep at most", quickSleepOnly, 1, WaitWay::Watch, 20 * Us},
        {"watching faster", Learned(30 * Us, 12 * Us), 1, WaitWay::Watch, LongestWatchNs},
        {"watching faster, eight in flight", Learned(30 * Us, 12 * Us), MaxWatchedInFlight, WaitWay::Watch,
         LongestWatchNs},
        {"watching faster, more in flight than watched", Learned(30 * Us, 12 * Us), MaxWatchedInFlight + 1,
         WaitWay::Sleep, 0},
        {"nothing in flight", Learned(30 * Us, 12 * Us), 0, WaitWay::Sleep, 0},
        {"watching faster, as many bytes in flight as watched", Learned(30 * Us, 12 * Us), 4, WaitWay::Watch,
         LongestWatchNs, MaxWatchedBytes},
        {"watching faster, more bytes in flight than watched (large blocks)", Learned(30 * Us, 12 * Us), 1,
         WaitWay::Sleep, 0, MaxWatchedBytes + 1},
        {"watching slower (a busy machine)", Learned(11 * Us, 20 * Us), 1, WaitWay::Sleep, 0},
        {"watching faster by less than a sixteenth", Learned(30 * Us, 29 * Us), 1, WaitWay::Sleep, 0},
        {"a slow disk", Learned(SlowWaitNs, 10 * Us), 1, WaitWay::Sleep, 0},
        {"sleeping took no time: no watch to time", Learned(0, 0), 1, WaitWay::Sleep, 0},
        {"just short of slow", Learned(SlowWaitNs - 1, 10 * Us), 1, WaitWay::Watch, LongestWatchNs},
        {"watching in favour, time to try sleeping", Learned(30 * Us, 12 * Us, WaitsBetweenTries - 1), 1,
         WaitWay::Sleep, 0},
        {"watching in favour, not yet time to try", Learned(30 * Us, 12 * Us, WaitsBetweenTries - 2), 1,
         WaitWay::Watch, LongestWatchNs},
        {"sleeping in favour, time to try watching", Learned(11 * Us, 20 * Us, WaitsBetweenTries - 1), 1,
         WaitWay::Watch, 22 * Us},
        {"a slow disk is never tried", Learned(SlowWaitNs + 1, 10 * Us, WaitsBetweenTries - 1), 1,
         WaitWay::Sleep, 0},
    };
    for (const auto& c : cases) {
        const WaitPlan plan = PlanWait(c.times, c.inFlight, c.bytesInFlight);
        EXPECT_EQ(plan.way, c.way) << c.name;
        EXPECT_EQ(plan.watchNs, c.watchNs) << c.name;
    }
}

TEST(CompletionWait, EachWaySmoothsItsOwnTimes) {
    WaitTimes times;
    NoteWait(times, WaitWay::Sleep, 40 * Us);
    EXPECT_EQ(times.smoothedNs[0], 40 * Us);  // the first wait is the average
    NoteWait(times, WaitWay::Sleep, 24 * Us);
    EXPECT_EQ(times.smoothedNs[0], 38 * Us);  // an eighth of the way towards each wait
    NoteWait(times, WaitWay::Sleep, 54 * Us);
    EXPECT_EQ(times.smoothedNs[0], 40 * Us);
    EXPECT_EQ(times.samples[0], 3u);
    EXPECT_EQ(times.samples[1], 0u);
    EXPECT_EQ(times.smoothedNs[1], 0u);

    // A wait stretched by a preemption counts as twice the slow mark.
    NoteWait(times, WaitWay::Sleep, 5'000 * Us);
    EXPECT_EQ(times.smoothedNs[0], 40 * Us + (2 * SlowWaitNs - 40 * Us) / 8);

    // The way out of favour, taken once in a while, moves half of the way.
    WaitTimes watching = Learned(30 * Us, 12 * Us);
    NoteWait(watching, WaitWay::Sleep, 10 * Us);
    EXPECT_EQ(watching.smoothedNs[0], 20 * Us);
    NoteWait(watching, WaitWay::Watch, 20 * Us);
    EXPECT_EQ(watching.smoothedNs[1], 13 * Us);
}

TEST(CompletionWait, TakingTheWayOutOfFavourRestartsTheCount) {
    WaitTimes times = Learned(30 * Us, 12 * Us, 10);
    NoteWait(times, WaitWay::Watch, 12 * Us);
    EXPECT_EQ(times.waitsSinceOther, 11u);
    NoteWait(times, WaitWay::Sleep, 30 * Us);
    EXPECT_EQ(times.waitsSinceOther, 0u);

    // The count stops where a try is due; it does not run round to zero.
    times.waitsSinceOther = WaitsBetweenTries;
    NoteWait(times, WaitWay::Watch, 12 * Us);
    EXPECT_EQ(times.waitsSinceOther, WaitsBetweenTries);
}

// A run of waits against a device whose waits take a given time each way: how many were
// watched, and the waits at which the way changed.
struct Device {
    uint64_t sleepNs;
    uint64_t watchNs;
};

uint32_t WatchedWaits(WaitTimes& times, Device device, uint32_t waits, uint32_t inFlight = 1) {
    uint32_t watched = 0;
    for (uint32_t i = 0; i < waits; ++i) {
        const WaitPlan plan = PlanWait(times, inFlight, inFlight * 4096);
        if (plan.way == WaitWay::Watch) {
            ++watched;
            // A watch that runs out sleeps after it: the wait is then no shorter.
            const uint64_t waited = device.watchNs <= plan.watchNs ? device.watchNs : plan.watchNs + device.sleepNs;
            NoteWait(times, WaitWay::Watch, waited);
        } else {
            NoteWait(times, WaitWay::Sleep, device.sleepNs);
        }
    }
    return watched;
}

TEST(CompletionWait, WatchesOnlyWhereItPays) {
    constexpr uint32_t Waits = 6400;
    // Besides the waits that learn each way, the way out of favour is taken once in every
    // WaitsBetweenTries waits.
    constexpr uint32_t Tries = Waits / WaitsBetweenTries + 2 * WaitsToLearn;
    const struct {
        const char* name;
        Device device;
        uint32_t inFlight;
        uint32_t fewestWatched;
        uint32_t mostWatched;
    } cases[] = {
        {"a fast device on an idle machine", {30 * Us, 12 * Us}, 1, Waits - Tries, Waits},
        {"eight streams on a fast device", {20 * Us, 6 * Us}, 8, Waits - Tries, Waits},
        {"a busy machine: watching takes the device's processor", {11 * Us, 20 * Us}, 1, 0, Tries},
        {"completions later than any watch", {90 * Us, 90 * Us}, 1, 0, Tries},
        {"a slow disk", {400 * Us, 400 * Us}, 1, 0, 0},
        {"large blocks", {2'000 * Us, 2'000 * Us}, 1, 0, 0},
        {"many requests in flight", {20 * Us, 6 * Us}, 16, 0, 0},
    };
    for (const auto& c : cases) {
        WaitTimes times;
        const uint32_t watched = WatchedWaits(times, c.device, Waits, c.inFlight);
        EXPECT_GE(watched, c.fewestWatched) << c.name;
        EXPECT_LE(watched, c.mostWatched) << c.name;
    }
}

TEST(CompletionWait, FollowsAChangeOfDeviceOrLoad) {
    const Device quiet{30 * Us, 12 * Us};
    const Device busy{11 * Us, 20 * Us};
    const Device slow{400 * Us, 400 * Us};
    WaitTimes times;
    EXPECT_GT(WatchedWaits(times, quiet, 1000), 900u);

    // The machine gets busy: watching is given up after a couple of tries of sleeping, ...
    WatchedWaits(times, busy, 2 * WaitsBetweenTries + WaitsToLearn);
    EXPECT_LE(WatchedWaits(times, busy, 1000), 1000 / WaitsBetweenTries + 1);

    // ... taken up again once it is quiet, ...
    WatchedWaits(times, quiet, 2 * WaitsBetweenTries * WaitsToLearn);
    EXPECT_GT(WatchedWaits(times, quiet, 1000), 900u);

    // ... and never again once the device is slow.
    WatchedWaits(times, slow, 30);
    EXPECT_EQ(WatchedWaits(times, slow, 1000), 0u);
}

}  // namespace

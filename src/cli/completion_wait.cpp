#include "cli/completion_wait.h"

#include <algorithm>

namespace {

size_t Index(WaitWay way) { return static_cast<size_t>(way); }

// Watching is favoured only when it has been learned and is faster than sleeping by more
// than a sixteenth: a tie leaves the processor free.
WaitWay Favoured(const WaitTimes& times) {
    const uint64_t sleep = times.smoothedNs[Index(WaitWay::Sleep)];
    const uint64_t watch = times.smoothedNs[Index(WaitWay::Watch)];
    const bool learned = times.samples[Index(WaitWay::Sleep)] >= WaitsToLearn &&
                         times.samples[Index(WaitWay::Watch)] >= WaitsToLearn;
    return learned && watch + watch / 16 < sleep ? WaitWay::Watch : WaitWay::Sleep;
}

}  // namespace

WaitPlan PlanWait(const WaitTimes& times, uint32_t inFlight, uint64_t bytesInFlight) {
    const WaitPlan sleep{};
    if (inFlight == 0 || inFlight > MaxWatchedInFlight || bytesInFlight > MaxWatchedBytes) return sleep;
    // Sleeping is learned first: it is what a wait costs without watching.
    const uint64_t sleepNs = times.smoothedNs[Index(WaitWay::Sleep)];
    if (times.samples[Index(WaitWay::Sleep)] < WaitsToLearn || sleepNs >= SlowWaitNs) return sleep;
    // Past twice what a sleep takes, the completion is late either way: sleep then.
    const WaitPlan watch{WaitWay::Watch, std::min(LongestWatchNs, 2 * sleepNs)};
    if (watch.watchNs == 0) return sleep;
    if (times.samples[Index(WaitWay::Watch)] < WaitsToLearn) return watch;
    const bool tryOther = times.waitsSinceOther + 1 >= WaitsBetweenTries;
    const bool watching = (Favoured(times) == WaitWay::Watch) != tryOther;
    return watching ? watch : sleep;
}

void NoteWait(WaitTimes& times, WaitWay way, uint64_t waitedNs) {
    const bool favoured = way == Favoured(times);
    times.waitsSinceOther = favoured ? std::min(times.waitsSinceOther + 1, WaitsBetweenTries) : 0;
    // One wait stretched by a preemption moves the average by a part of twice the slow
    // mark at most, so a single outlier does not end watching for long.
    const uint64_t waited = std::min(waitedNs, 2 * SlowWaitNs);
    // The way in favour is taken at every wait and moves an eighth of the way towards
    // each; the other is taken once in a while and moves half of the way, so that a change
    // of load shows in it within a few tries.
    const unsigned shift = favoured ? 3 : 1;
    uint64_t& smoothed = times.smoothedNs[Index(way)];
    uint32_t& samples = times.samples[Index(way)];
    if (samples == 0) {
        smoothed = waited;
    } else if (waited >= smoothed) {
        smoothed += (waited - smoothed) >> shift;
    } else {
        smoothed -= (smoothed - waited) >> shift;
    }
    if (samples < WaitsToLearn) ++samples;
}

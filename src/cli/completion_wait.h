// How velmora-cli's worker waits for a completion: asleep in the kernel, or watching the
// completion ring for a short while before it sleeps. A sleeping worker is woken by the
// completion from another processor, which on an idle machine takes about as long as a
// 4 KB request on a fast device; watching costs a processor for as long as it lasts, and
// on a busy machine it can take the processor the device's own work needed. So neither
// way is taken on trust: each is timed the way the engine's latency figure runs (from the
// submission to the reap), the faster one is used, and the other is tried now and then so
// that a change of device or of load is followed. Watching is never tried with many
// requests or many bytes in flight, nor where waits run long (a slow disk): large blocks
// spend far longer at the disk than a wake-up takes, and there the worker's processor time
// is what counts. Portable: the caller measures the times.
#pragma once

#include <cstdint>

enum class WaitWay : uint8_t { Sleep, Watch };

// What each way has taken lately.
struct WaitTimes {
    uint64_t smoothedNs[2] = {};  // by WaitWay
    uint32_t samples[2] = {};
    uint32_t waitsSinceOther = 0;  // waits since the way out of favour was last taken
};

struct WaitPlan {
    WaitWay way = WaitWay::Sleep;
    uint64_t watchNs = 0;  // with Watch: how long to watch before sleeping
};

// Watching is considered only with at most this many requests, and bytes, in flight.
constexpr uint32_t MaxWatchedInFlight = 8;
constexpr uint64_t MaxWatchedBytes = 256 << 10;
// Where sleeping waits this long or longer, watching is not tried at all.
constexpr uint64_t SlowWaitNs = 100'000;
// The longest a watch lasts before the worker sleeps after all.
constexpr uint64_t LongestWatchNs = 50'000;
// Waits taken each way before the two are compared.
constexpr uint32_t WaitsToLearn = 8;
// Every this many waits, the way out of favour is taken once.
constexpr uint32_t WaitsBetweenTries = 64;

// How to wait with `inFlight` requests of `bytesInFlight` outstanding, given what the
// waits took lately.
WaitPlan PlanWait(const WaitTimes& times, uint32_t inFlight, uint64_t bytesInFlight);

// Notes a wait that was taken `way` and lasted `waitedNs` until the reap that answered it.
void NoteWait(WaitTimes& times, WaitWay way, uint64_t waitedNs);

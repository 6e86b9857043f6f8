// The rate of one sweep across the target, kept per 1 % of the span it sweeps, and the
// lasting drop in it: the point where a drive's write cache runs out, or where its inner
// zones begin. Portable.
#pragma once

#include <cstdint>

inline constexpr uint32_t PositionZoneCount = 100;

struct PositionRates {
    int64_t spanStart;  // where the sweep starts
    int64_t spanEnd;    // the target's end
    uint64_t bytes[PositionZoneCount];
    uint64_t microseconds[PositionZoneCount];
    bool complete;  // the sweep reached the end of the target
};

PositionRates StartPositionRates(int64_t spanStart, int64_t spanEnd);

// Where zone `zone` begins, in bytes from the start of the target.
int64_t ZoneStart(const PositionRates& rates, uint32_t zone);

// A slot of the sweep: `bytes` moved in `microseconds` while the position went from `from`
// to `to`. Both are shared out over the zones in between by their share of the way; a slot
// that did not move on (a request that took longer than the slot) adds its time to the
// zone it stands in.
void AddSweepSlot(PositionRates& rates, int64_t from, int64_t to, uint64_t bytes, uint64_t microseconds);

// Bytes per second in the zone; 0 when the sweep spent no time there.
uint64_t ZoneRate(const PositionRates& rates, uint32_t zone);

struct RateDrop {
    bool found;          // a lasting drop
    uint32_t zone;       // found: the first zone of the slow part
    uint64_t before;     // found: bytes per second before it (mean of the zones)
    uint64_t after;      // found: bytes per second from it on
    uint32_t slowestZone;
    uint64_t slowestRate;  // bytes per second of the slowest zone
};

// A lasting drop in `zoneRates` (bytes per second, one per zone): a zone from which the
// mean rate is at most three quarters of the mean before it, and from which the rate stays
// down: no more than a tenth of the later zones climb back above the midpoint of the two
// means; of those, the one where a step from the one mean to the other fits the rates best
// (a fast first zone or two is not where the drive slowed down). At least DropMinZones
// zones must be slow, so that a last slow zone or two is no drop, while a brief dip that
// recovers never counts.
inline constexpr uint32_t DropMinZones = 3;
RateDrop FindRateDrop(const uint64_t* zoneRates, uint32_t count);

// A drive whose cache runs out stays slow for good: a slow part that the sweep got through
// in less than a second is the machine pausing the test (another program, the scheduler),
// not the drive, and is no drop.
inline constexpr uint64_t DropMinSlowMicroseconds = 1000000;

// The lasting drop of a complete sweep (none for one that did not reach the end).
RateDrop FindSweepDrop(const PositionRates& rates);

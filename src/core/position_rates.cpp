/*
 * Spreads the bytes and time of a sweep's slots over equal zones of a position span, turns each
 * zone's totals into a rate, and looks for a place where the rates step down and stay down.
 * StartPositionRates fixes the span that AddSweepSlot then clamps to and accumulates in.
 * FindSweepDrop reads the zones through ZoneRate and hands the array to FindRateDrop.
 */
#include "core/position_rates.h"

namespace {

uint64_t Mean(const uint64_t* values, uint32_t count) {
    if (count == 0) return 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += values[i];
    return sum / count;
}

uint32_t ZoneOf(const PositionRates& rates, int64_t position) {
    const int64_t span = rates.spanEnd - rates.spanStart;
    if (span <= 0 || position <= rates.spanStart) return 0;
    if (position >= rates.spanEnd) return PositionZoneCount - 1;
    // (position - start) * 100 / span without leaving 64 bits for spans of exabytes.
    const int64_t into = position - rates.spanStart;
    // The position lies inside the span here, so the quotient is 0 and the remainder term decides:
    // a quarter of the way in gives a quarter of PositionZoneCount, rounded down.
    const auto zone = static_cast<uint32_t>(into / span * PositionZoneCount +
                                            static_cast<int64_t>(static_cast<__int128>(into % span) *
                                                                 PositionZoneCount / span));
    return zone < PositionZoneCount ? zone : PositionZoneCount - 1;
}

}  // namespace

PositionRates StartPositionRates(int64_t spanStart, int64_t spanEnd) {
    PositionRates rates{};
    rates.spanStart = spanStart;
    rates.spanEnd = spanEnd;
    return rates;
}

// Multiplying before dividing makes a zone equal to PositionZoneCount give exactly spanEnd;
// AddSweepSlot relies on that to finish in the last zone.
int64_t ZoneStart(const PositionRates& rates, uint32_t zone) {
    const int64_t span = rates.spanEnd - rates.spanStart;
    return rates.spanStart + static_cast<int64_t>(static_cast<__int128>(span) * zone / PositionZoneCount);
}

void AddSweepSlot(PositionRates& rates, int64_t from, int64_t to, uint64_t bytes, uint64_t microseconds) {
    if (from < rates.spanStart) from = rates.spanStart;
    if (to > rates.spanEnd) to = rates.spanEnd;
    // The slot has no length or lies outside the span: its whole amount goes to one zone, and the
    // divisions by `way` below never meet zero.
    if (to <= from) {
        const uint32_t zone = ZoneOf(rates, from);
        rates.bytes[zone] += bytes;
        rates.microseconds[zone] += microseconds;
        return;
    }
    const auto way = static_cast<__int128>(to - from);
    uint64_t bytesLeft = bytes;
    uint64_t timeLeft = microseconds;
    for (uint32_t zone = ZoneOf(rates, from); zone < PositionZoneCount; ++zone) {
        const int64_t low = zone == ZoneOf(rates, from) ? from : ZoneStart(rates, zone);
        const int64_t zoneEnd = ZoneStart(rates, zone + 1);
        const int64_t high = to < zoneEnd ? to : zoneEnd;
        if (high >= to) {  // the rest, so that rounding loses nothing
            rates.bytes[zone] += bytesLeft;
            rates.microseconds[zone] += timeLeft;
            return;
        }
        const auto share = static_cast<__int128>(high - low);
        // Shares follow distance and round down: a slot of 1000 bytes over 100 positions, 25 of
        // them in this zone, gives it 250.
        const auto zoneBytes = static_cast<uint64_t>(share * bytes / way);
        const auto zoneTime = static_cast<uint64_t>(share * microseconds / way);
        rates.bytes[zone] += zoneBytes;
        rates.microseconds[zone] += zoneTime;
        bytesLeft -= zoneBytes < bytesLeft ? zoneBytes : bytesLeft;
        timeLeft -= zoneTime < timeLeft ? zoneTime : timeLeft;
    }
}

uint64_t ZoneRate(const PositionRates& rates, uint32_t zone) {
    if (zone >= PositionZoneCount || rates.microseconds[zone] == 0) return 0;
    return static_cast<uint64_t>(static_cast<__int128>(rates.bytes[zone]) * 1000000 / rates.microseconds[zone]);
}

RateDrop FindRateDrop(const uint64_t* zoneRates, uint32_t count) {
    RateDrop drop{};
    if (count == 0) return drop;
    for (uint32_t zone = 0; zone < count; ++zone) {
        if (zone == 0 || zoneRates[zone] < drop.slowestRate) {
            drop.slowestZone = zone;
            drop.slowestRate = zoneRates[zone];
        }
    }
    // Of the splits that pass, the one where a step fits the rates best: the earliest one
    // would take a fast start (a drive's first burst) for the drop.
    double bestMisfit = 0;
    for (uint32_t split = 1; split + DropMinZones <= count; ++split) {
        const uint64_t before = Mean(zoneRates, split);
        const uint64_t after = Mean(zoneRates + split, count - split);
        // The mean after the split must be at most three quarters of the one before: 400 to 300
        // passes, 400 to 301 does not.
        if (before == 0 || after * 4 > before * 3) continue;
        const uint64_t midpoint = (before + after) / 2;
        // The split zone must itself be slow, or the drop would be placed ahead of where it
        // happens.
        if (zoneRates[split] > midpoint) continue;
        uint32_t climbs = 0;
        for (uint32_t zone = split; zone < count; ++zone) climbs += zoneRates[zone] > midpoint ? 1 : 0;
        // At most a tenth of the zones from the split on may climb back over the midpoint: 2 of 20
        // pass, 3 do not.
        if (climbs * 10 > count - split) continue;
        double misfit = 0;
        for (uint32_t zone = 0; zone < count; ++zone) {
            const double off = static_cast<double>(zoneRates[zone]) - static_cast<double>(zone < split ? before : after);
            misfit += off * off;
        }
        // On equal misfits the earlier split stays.
        if (drop.found && misfit >= bestMisfit) continue;
        bestMisfit = misfit;
        drop.found = true;
        drop.zone = split;
        drop.before = before;
        drop.after = after;
    }
    return drop;
}

RateDrop FindSweepDrop(const PositionRates& rates) {
    if (!rates.complete) return RateDrop{};
    uint64_t zoneRates[PositionZoneCount];
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) zoneRates[zone] = ZoneRate(rates, zone);
    RateDrop drop = FindRateDrop(zoneRates, PositionZoneCount);
    if (!drop.found) return drop;
    uint64_t slowMicroseconds = 0;
    for (uint32_t zone = drop.zone; zone < PositionZoneCount; ++zone) slowMicroseconds += rates.microseconds[zone];
    // Too little time was spent in the slow part to count as a drop; slowestZone and slowestRate
    // stay filled in.
    if (slowMicroseconds < DropMinSlowMicroseconds) {
        drop.found = false;
        drop.zone = 0;
        drop.before = 0;
        drop.after = 0;
    }
    return drop;
}

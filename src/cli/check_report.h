// What velmora-cli says of a check and of a sweep across the target: the progress line of
// each slot, the verdict, and the rate across the target with its drop. Each line ends in
// CR LF, as the log's lines do. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "engine/check_plan.h"

// "check: write 45%, 1m23s left": the phase, how far into it, and the time left at the
// rate of the `sweepSlots` slots the fill and read-back have run so far ("probe" alone
// while the probe runs; no time left before a slot has moved anything).
std::u16string CheckProgressLine(CheckPhase phase, uint64_t bytesDone, uint64_t bytesTotal, uint32_t sweepSlots);

// The verdict of a check over `spanBytes` (from the start position to the end): all bytes
// verified, or how many read back their own data, the first bad offset and what the bad
// blocks held (and, for aliased data, whose it was); from the probe, when it ended the check.
std::vector<std::u16string> CheckVerdictLines(const ReadBackTally& tally, uint64_t spanBytes, bool endedByProbe);

// "the first bad read-back was at offset 1048576 (1.0 MB): data of an earlier write
// (stale)": where a verify's first differing read-back was and what it held.
std::u16string VerifyFailureText(const ReadBackTally& findings);

// "rate: 1.2 GB/s for the first 3.0 GB, then 85.0 MB/s; slowest 80.1 MB/s at 57% (1.1 GB)"
// or "rate: no lasting drop; slowest ...", of a complete sweep. Empty when the sweep did
// not reach the end of the target.
std::u16string RateVerdictLine(const PositionRates& sweep);

// "rates: offset bytes/s, ...": the series, one pair per zone, for the log.
std::u16string RateSeriesLine(const PositionRates& sweep);

// The zones' rates, bytes per second, of a complete sweep.
std::vector<uint64_t> ZoneRates(const PositionRates& sweep);

// A plot of the rate across the target as an SVG document a browser opens: the rate of
// each zone over its position, the drop marked. `title` names the target and test.
std::string RateSvg(const PositionRates& sweep, const std::string& title);

// What a check found and the rate across the target, as the lines both front ends print
// and log: the verdict of a check, a verify's first bad read-back, the rate and its drop.
// Each line ends in CR LF, as the log's lines do. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/position_rates.h"
#include "core/read_back_tally.h"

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

// A byte count as the verdict and rate lines give it ("32.0 MB"), and a rate ("46.0 MB/s").
std::u16string SizeText(uint64_t bytes);
std::u16string RateText(uint64_t bytesPerSecond);

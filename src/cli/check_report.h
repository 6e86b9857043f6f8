// What velmora-cli alone says of a check and of a sweep across the target: the progress
// line of each slot and the plot of the rate. Lines end in CR LF, as the log's lines do.
// Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/position_rates.h"
#include "engine/check_plan.h"
#include "log/check_verdict.h"

// "check: write 45%, 1m23s left": the phase, how far into it, and the time left at the
// rate of the `sweepSlots` slots the fill and read-back have run so far ("probe" alone
// while the probe runs; no time left before a slot has moved anything).
std::u16string CheckProgressLine(CheckPhase phase, uint64_t bytesDone, uint64_t bytesTotal, uint32_t sweepSlots);

// A plot of the rate across the target as an SVG document a browser opens: the rate of
// each zone over its position, the drop marked. `title` names the target and test.
std::string RateSvg(const PositionRates& sweep, const std::string& title);

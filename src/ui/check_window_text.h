// What the window shows of a whole-target check: its progress in the position field while
// it runs, and its verdict and rate on the figures line once it is done. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "engine/check_plan.h"

// "探测" while the probe runs; "写 45% 01:23" while the fill runs and "读 10% 00:20" while
// the read-back does: the phase, how far into it, and the time left (as the duration field
// counts down) at the rate of the `sweepSlots` slots the fill and read-back have run so far;
// no time before a slot has moved anything.
std::u16string CheckPositionText(CheckPhase phase, uint64_t bytesDone, uint64_t bytesTotal, uint32_t sweepSlots);

// The figures line of a finished check: its verdict over `spanBytes` ("all N bytes verified
// (..)" or "G of N bytes read back their own data (..); first bad offset X (..): kind") and,
// when the fill swept to the end, the rate across the target ("A/s for the first X, then B/s"
// or "no lasting drop"), as the log's check and rate lines say them.
std::u16string CheckFiguresText(const ReadBackTally& tally, uint64_t spanBytes, bool endedByProbe,
                                const PositionRates& sweep);

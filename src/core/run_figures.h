// The figures of a test beside its rate: requests per second and the latency of its
// requests, as both front ends print them. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/latency_histogram.h"

// Requests per second over `elapsedMs`, rounded down; 0 when no time passed.
uint64_t IopsOverMilliseconds(uint64_t requests, uint64_t elapsedMs);

// Requests per second of the newest `count` slots (all of them when there are fewer),
// given the requests and the milliseconds of every slot; 0 when no slot is there.
uint64_t NewestSlotsIops(const std::vector<uint32_t>& slotRequests, const std::vector<uint32_t>& slotMilliseconds,
                         size_t count);

// The time a test's slots cover: 500 ms each, the one a stop cut short less.
uint64_t SlotsMilliseconds(const std::vector<uint32_t>& slotMilliseconds);

// "stopped by the user after 1.3 s", the time in tenths of a second rounded half up: the
// line that tells a run's reader its figures are those of a test cut short.
std::u16string StoppedByUserLine(uint64_t elapsedMs);

// "stopped by the user during the warm-up after 0.6 s: nothing was measured": the line of a
// test that never got past its warm-up, whose figures are all 0 or none.
std::u16string StoppedInWarmupLine(uint64_t warmupMs);

// A latency for people: "850ns", "12.3us", "4.56ms", "1.23s" (three figures at most
// after the first unit, ASCII only so that any console shows it).
std::u16string LatencyText(uint64_t nanoseconds);

// "iops: 12345 latency: min 10.2us mean 19.5us p50 18.0us p90 25.1us p99 40.3us
// p99.9 80.2us max 950us"; "latency: none" when no request completed.
std::u16string FiguresLine(uint64_t iops, const LatencySummary& latency);

// The figures of a test beside its rate: requests per second and the latency of its
// requests, as both front ends print them. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/latency_histogram.h"

// Requests per second over `slots` whole 500 ms slots, rounded down; 0 with no slots.
uint64_t IopsOverSlots(uint64_t requests, uint64_t slots);

// A latency for people: "850ns", "12.3us", "4.56ms", "1.23s" (three figures at most
// after the first unit, ASCII only so that any console shows it).
std::u16string LatencyText(uint64_t nanoseconds);

// "iops: 12345 latency: min 10.2us mean 19.5us p50 18.0us p90 25.1us p99 40.3us
// p99.9 80.2us max 950us"; "latency: none" when no request completed.
std::u16string FiguresLine(uint64_t iops, const LatencySummary& latency);

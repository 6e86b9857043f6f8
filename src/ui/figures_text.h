// The window's one line of a test's figures beside its rate: requests per second and the
// latency most requests took and the slow ones did, for the finished test and, while it
// runs, for its last second. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/latency_histogram.h"

// "IOPS 12345    延迟 p50 18.0us    p99 25.0us"; empty when no request completed.
std::u16string WindowFiguresText(uint64_t iops, const LatencySummary& latency);

// "iops: 12345 p50 140us p99 651us (last second)"; "iops: 0 (last second)" when no request
// completed in it.
std::u16string LiveFiguresText(uint64_t iops, const LatencySummary& latency);

// The line while the warm-up runs: nothing of it is counted.
inline constexpr char16_t WarmupFiguresText[] = u"warm-up: not counted";

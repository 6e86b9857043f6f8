// The window's one line of a finished test's figures beside its rate: requests per
// second and the latency most requests took and the slow ones did. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/latency_histogram.h"

// "IOPS 12345    延迟 p50 18.0us    p99 25.0us"; empty when no request completed.
std::u16string WindowFiguresText(uint64_t iops, const LatencySummary& latency);

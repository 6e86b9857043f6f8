// What the requests of one kind did in a write test's read/write mix, kept beside the
// test's own figures and counted the same way. Portable.
#pragma once

#include <cstdint>

#include "core/latency_histogram.h"

struct KindFigures {
    uint64_t bytes = 0;     // of the passes counted, as the test's bytes are
    uint64_t requests = 0;  // that completed well
    LatencyHistogram latency{};
};

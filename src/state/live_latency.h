// What the window keeps to show a running test's last second: the worker's latency
// histogram as it was after each of the test's newest slots, and room for the copy handed
// over and for the difference, 16 KiB each and so kept off the window thread's stack.
// Window thread only: emptied when a test starts, added to as its samples arrive.
#pragma once

#include "core/latency_histogram.h"
#include "core/slot_latencies.h"

struct LiveLatency {
    SlotLatencies kept;
    LatencyHistogram handed;
    LatencyHistogram lastSecond;
};

extern LiveLatency liveLatency;

// The rates the graph shows, newest last, as a ring of one sample per pixel column.
// Written and read on the window thread only: by the window when it is made and when a
// scan or a test starts, and by the rate samples as they arrive.
#pragma once

#include <cstdint>

struct GraphHistory {
    uint32_t* samples;  // `capacity` entries, allocated with the window
    uint8_t* warmup;    // beside `samples`: 1 for a slot of a warm-up
    uint32_t capacity;
    int32_t writeIndex;
    uint32_t sampleCount;      // how many of `samples` hold a rate
    uint32_t testSampleCount;  // how many of them the current test took
};

extern GraphHistory graphHistory;

// What the worker reports after every measuring slot. Portable.
#pragma once

#include <cstdint>

struct RateSample {
    uint32_t kilobytes;       // moved in the slot, 1 KB = 1,024 bytes
    int32_t positionPercent;  // currentOffset * 100 / targetSize
    int64_t offset;           // where the next pass starts, bytes
    uint32_t errors;          // failed passes of this test so far
    uint32_t requests;        // requests that completed well in the slot, read-backs included
    uint32_t elapsedMs;       // how long the slot ran: 500, or less for the slot a command cut short
    bool warmup;              // a slot of the warm-up: shown as such, counted in no figure of the test
};

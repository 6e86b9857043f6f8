// One pass of a test: a request on every stream, all in flight together, then for the
// write-and-read-back modes a read-back on every stream, also all in flight together.
// Portable.
#pragma once

#include <cstdint>

#include "app/run_tables.h"
#include "engine/engine_operations.h"

// The part of a running test that passes and slots change.
struct TestRun {
    TestMode mode;
    uint32_t streamCount;
    uint32_t blockSize;
    uint32_t autoBlockSize;
    bool burst;
    bool tuned;  // the window's choice was Auto
    int64_t targetSize;
    uint32_t sectorSize;
    int64_t currentOffset;
    uint32_t errorCount;
    uint32_t deadline;       // clock value at which the current slot ends
    uint32_t slotKilobytes;  // moved in the current slot, 1 KB = 1,024 bytes
};

// The verify: the read-back equals what was written.
bool ReadBackMatches(const uint8_t* readBack, const uint8_t* written, uint32_t length);

// Runs one pass and returns the bytes it counts: those written (or read, for a read test),
// or 0 when the pass failed. A pass fails as one error when any request fails, a wait
// fails or a read-back differs; it then still waits for every request in flight. Adds to
// slotKilobytes and errorCount and, unless in burst, moves currentOffset on.
uint32_t RunPass(TransferOperations& transfers, TestRun& run);

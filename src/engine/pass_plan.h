// Where the requests of one pass go, and where the next pass starts. Portable.
#pragma once

#include <cstdint>

#include "core/random_offsets.h"
#include "core/run_tables.h"

struct PlannedRequest {
    int64_t offset;
    uint32_t length;
};

struct PassPlan {
    // Lanes 0 .. requestCount - 1 issue a request; the others have nothing left to move
    // before the end of the target.
    uint32_t requestCount;
    uint32_t advance;  // bytes by which the next pass moves on
    PlannedRequest requests[MaxLanes];
};

// Lane i covers the i-th block of the span that starts at `currentOffset`. A block that
// crosses the end of the target is cut to whole 512-byte units; one that starts at or past
// the end, or would be cut to nothing, is not requested.
PassPlan PlanPass(int64_t currentOffset, int64_t targetSize, uint32_t blockSize, uint32_t laneCount);
// The same, written into `plan` where it lies: only its first requestCount requests are
// set, so that a pass of one lane costs what it did before a plan held MaxLanes of them.
void PlanPassInto(PassPlan& plan, int64_t currentOffset, int64_t targetSize, uint32_t blockSize, uint32_t laneCount);

// The most one request of a sequential test moves: the block, or on a target smaller
// than one block, the target's whole 512-byte units (the length PlanPass gives a block
// that starts at 0). What a test's block size was, as its requests saw it.
uint32_t LongestRequest(uint32_t blockSize, int64_t targetSize);

// A pass of a random access test: lanes 0 .. requestCount - 1 each get a whole block
// drawn from `offsets`, no two the same (a block drawn twice is drawn again), so that
// requestCount is the smaller of `laneCount` and the blocks in the range. The range
// must not be empty.
PassPlan DrawRandomPass(RandomOffsets& offsets, uint32_t laneCount);
void DrawRandomPassInto(PassPlan& plan, RandomOffsets& offsets, uint32_t laneCount);

// Start of the next pass: on by `advance`, and back to 0 once the end is reached or less
// than one 512-byte unit is left before it.
int64_t NextPassOffset(int64_t currentOffset, uint32_t advance, int64_t targetSize);

// The start position in percent of the target, cut back to a whole number of sectors.
// A percentage above MaxStartPercent counts as MaxStartPercent.
int64_t StartOffset(uint32_t startPercent, int64_t targetSize, uint32_t sectorSize);

// offset * 100 / targetSize, truncated; 0 for a target of unknown size.
int32_t PositionPercent(int64_t offset, int64_t targetSize);

// What the lanes' buffers cost: every lane has a read and a write buffer as large as the
// largest request it may move. Both front ends refuse a test whose buffers pass the limit
// before anything is opened, with the same reason. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_tables.h"

inline constexpr uint64_t MaxLaneBufferBytes = uint64_t{1} << 30;

// Requests each stream keeps in flight: 0 (a setting never given) counts as 1, and no
// stream keeps more than MaxDepth.
uint32_t RunDepth(uint32_t depth);

// The bytes each lane's buffer must hold for a block size: the block, or for Auto (0) the
// largest block the tuner may choose.
uint32_t LaneBlockBytes(uint32_t blockSize);

// The bytes of the buffers of streamCount x RunDepth(depth) lanes of `bufferBytes` each,
// read and write.
uint64_t LaneBufferBytes(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes);

inline bool LaneBuffersFit(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes) {
    return LaneBufferBytes(streamCount, depth, bufferBytes) <= MaxLaneBufferBytes;
}

// Empty when the buffers of a test of this block size (0 = Auto) fit; else the reason it
// cannot run, naming its streams, depth and block size.
std::string LaneBuffersRefusal(uint32_t streamCount, uint32_t depth, uint32_t blockSize);

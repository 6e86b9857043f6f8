// What the lanes' buffers cost: every lane has a read and a write buffer as large as the
// largest request it may move. Both front ends refuse a test whose buffers pass the limit
// before anything is opened. Portable.
#pragma once

#include <cstdint>

#include "core/run_tables.h"

inline constexpr uint64_t MaxLaneBufferBytes = uint64_t{1} << 30;

// The bytes of the buffers of streamCount x depth lanes of `bufferBytes` each, read and write.
inline uint64_t LaneBufferBytes(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes) {
    return uint64_t{streamCount} * (depth == 0 ? 1 : depth) * bufferBytes * 2;
}

inline bool LaneBuffersFit(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes) {
    return LaneBufferBytes(streamCount, depth, bufferBytes) <= MaxLaneBufferBytes;
}

// zlib compression of one block that is never longer than its input.
#pragma once

#include <cstdint>

// A complete zlib stream of `source` (level 9, window 15, memory level 9), or -1 when
// it does not fit into `capacity` bytes or zlib fails.
int32_t CompressBlock(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity);

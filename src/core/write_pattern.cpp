/*
 * Fills a buffer from the seed alone, so equal seeds repeat the same bytes.
 */
#include "core/write_pattern.h"

void FillWritePattern(uint8_t* buffer, size_t size, uint32_t seed) {
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 214013u + 2531011u;
        buffer[i] = static_cast<uint8_t>(state >> 16);
    }
}

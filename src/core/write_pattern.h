// Contents of the write buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// Pseudo-random bytes from a linear congruential generator: for each byte the state
// becomes state * 214013 + 2531011 (mod 2^32) and the byte is bits 16..23 of it.
void FillWritePattern(uint8_t* buffer, size_t size, uint32_t seed);

// The offsets of a random access test: block-aligned, drawn uniformly, and the same
// sequence for the same seed on every platform and compiler, so a run can be repeated
// from the seed its results name. Portable.
//
// The stream is xoshiro256** (Blackman and Vigna, public domain), its state filled from the
// seed by splitmix64. Only 64-bit integer arithmetic is used, nothing from <random>, whose
// distributions differ between standard libraries.
#pragma once

#include <cstdint>

struct RandomSequence {
    uint64_t state[4];  // never all zero
};

RandomSequence SeedRandomSequence(uint64_t seed);

// The next 64 random bits.
uint64_t NextRandom(RandomSequence& sequence);

// Uniform in [0, bound), without modulo bias (multiply-shift, and a redraw of the few
// values that would favour some results). A bound of 0 gives 0 and draws nothing.
uint64_t NextRandomBelow(RandomSequence& sequence, uint64_t bound);

struct RandomOffsets {
    RandomSequence sequence;
    int64_t start;
    uint32_t blockSize;
    // The slots start + k * blockSize, 0 <= k < blockCount, each a whole block inside the
    // target. 0 when less than one block fits after `start`.
    uint64_t blockCount;
};

// `start` is already sector-aligned. A negative start, a block size of 0 or a target with
// less than one whole block after `start` make an empty range.
RandomOffsets StartRandomOffsets(uint64_t seed, int64_t start, int64_t targetSize, uint32_t blockSize);

// The next offset, each slot equally likely; -1 when the range is empty, and the caller
// decides what a test with nothing to reach does.
int64_t NextRandomOffset(RandomOffsets& offsets);

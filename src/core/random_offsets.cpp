#include "core/random_offsets.h"

namespace {

uint64_t RotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// splitmix64: spreads any seed, 0 included, over the whole state.
uint64_t NextSplitMix(uint64_t& counter) {
    uint64_t z = (counter += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

struct Product128 {
    uint64_t high;
    uint64_t low;
};

// a * b in full, from 32-bit halves: no compiler extension, the same on every target.
Product128 Multiply(uint64_t a, uint64_t b) {
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow;
    const uint64_t highLow = aHigh * bLow;
    const uint64_t lowHigh = aLow * bHigh;
    const uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + (lowHigh & 0xFFFFFFFFu);
    return {aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

}  // namespace

RandomSequence SeedRandomSequence(uint64_t seed) {
    RandomSequence sequence{};
    uint64_t counter = seed;
    // splitmix64 is a bijection of its counter, so four outputs in a row are never all zero.
    for (uint64_t& word : sequence.state) word = NextSplitMix(counter);
    return sequence;
}

uint64_t NextRandom(RandomSequence& sequence) {
    uint64_t* s = sequence.state;
    const uint64_t result = RotateLeft(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = RotateLeft(s[3], 45);
    return result;
}

// Lemire's multiply-shift: the high word of x * bound is uniform in [0, bound) once the
// 2^64 mod bound lowest low words, which would make some results one draw likelier, are
// drawn again.
uint64_t NextRandomBelow(RandomSequence& sequence, uint64_t bound) {
    if (bound == 0) return 0;
    Product128 product = Multiply(NextRandom(sequence), bound);
    if (product.low < bound) {
        const uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
        while (product.low < threshold) product = Multiply(NextRandom(sequence), bound);
    }
    return product.high;
}

RandomOffsets StartRandomOffsets(uint64_t seed, int64_t start, int64_t targetSize, uint32_t blockSize) {
    RandomOffsets offsets{};
    offsets.sequence = SeedRandomSequence(seed);
    offsets.start = start;
    offsets.blockSize = blockSize;
    if (start >= 0 && blockSize != 0 && targetSize > start) {
        offsets.blockCount = static_cast<uint64_t>(targetSize - start) / blockSize;
    }
    return offsets;
}

int64_t NextRandomOffset(RandomOffsets& offsets) {
    if (offsets.blockCount == 0) return -1;
    const uint64_t slot = NextRandomBelow(offsets.sequence, offsets.blockCount);
    return offsets.start + static_cast<int64_t>(slot * offsets.blockSize);
}

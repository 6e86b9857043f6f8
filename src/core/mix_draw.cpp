#include "core/mix_draw.h"

namespace {

// splitmix64's finaliser: every input bit moves about half the output bits, so
// neighbouring passes and lanes give unrelated draws.
uint64_t Mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

bool MixDrawsRead(uint64_t seed, uint64_t sequence, uint32_t lane, uint32_t readPercent) {
    if (readPercent == 0) return false;
    if (readPercent >= 100) return true;
    const uint64_t bits = Mix64(Mix64(seed + 0x9E3779B97F4A7C15ull) ^ Mix64(sequence * 0x100000001ull + lane));
    // The top 32 bits scaled onto 0..99 by multiply-shift: no modulo's bias towards low values.
    const uint64_t draw = ((bits >> 32) * 100) >> 32;
    return draw < readPercent;
}

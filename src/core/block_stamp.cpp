#include "core/block_stamp.h"

#include <cstring>

namespace {

constexpr uint64_t StampMagic = 0x56454C4D53544D50ull;

// A 64-bit finaliser: every bit of the fields reaches every bit of the check word, so that
// a pattern or a flipped bit in a stamp is not a stamp.
uint64_t Mixed(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t CheckWord(uint64_t offset, uint64_t runId, uint64_t sequence) {
    return Mixed(offset ^ Mixed(runId ^ Mixed(sequence ^ StampMagic)));
}

// The fields go to the target masked: small offsets and sequence numbers would otherwise
// leave a stamped block with a run of zero bytes in every unit, which a reader of the
// target (or a check for a pattern that was really written) takes for unwritten space.
// None of these bytes is zero.
constexpr uint64_t OffsetMask = 0x9E3779B97F4A7C15ull;
constexpr uint64_t RunIdMask = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t SequenceMask = 0x165667B19E3779F9ull;

struct Stamp {
    uint64_t offset;
    uint64_t runId;
    uint64_t sequence;
    uint64_t check;
};
static_assert(sizeof(Stamp) == StampHeaderBytes);

// The stamp fields of a pass share their run id and sequence: only the offset changes.
uint64_t RunPart(StampIdentity id) { return Mixed(id.runId ^ Mixed(id.sequence ^ StampMagic)); }

Stamp StampFor(int64_t offset, StampIdentity id, uint64_t runPart) {
    const auto at = static_cast<uint64_t>(offset);
    return Stamp{at ^ OffsetMask, id.runId ^ RunIdMask, id.sequence ^ SequenceMask, Mixed(at ^ runPart)};
}

bool RestMatches(const uint8_t* unit, const uint8_t* patternUnit) {
    return memcmp(unit + StampHeaderBytes, patternUnit + StampHeaderBytes, StampUnit - StampHeaderBytes) == 0;
}

}  // namespace

void StampBlock(uint8_t* block, uint32_t length, int64_t offset, StampIdentity id) {
    const uint64_t runPart = RunPart(id);
    for (uint32_t at = 0; at + StampUnit <= length; at += StampUnit) {
        const Stamp stamp = StampFor(offset + at, id, runPart);
        memcpy(block + at, &stamp, sizeof stamp);
    }
}

uint32_t FirstBadUnit(const uint8_t* readBack, const uint8_t* pattern, uint32_t length, int64_t offset,
                      StampIdentity id) {
    const uint64_t runPart = RunPart(id);
    uint32_t at = 0;
    for (; at + StampUnit <= length; at += StampUnit) {
        const Stamp expected = StampFor(offset + at, id, runPart);
        if (memcmp(readBack + at, &expected, sizeof expected) != 0 || !RestMatches(readBack + at, pattern + at)) {
            return at;
        }
    }
    // A tail shorter than a unit (never planned: blocks are whole units) is plain data.
    if (at < length && memcmp(readBack + at, pattern + at, length - at) != 0) return at;
    return length;
}

UnitVerdict JudgeUnit(const uint8_t* unit, const uint8_t* patternUnit, int64_t offset, StampIdentity id) {
    Stamp held{};
    memcpy(&held, unit, sizeof held);
    held.offset ^= OffsetMask;
    held.runId ^= RunIdMask;
    held.sequence ^= SequenceMask;
    const bool rest = RestMatches(unit, patternUnit);
    if (held.check != CheckWord(held.offset, held.runId, held.sequence)) {
        // Our pattern under something that is no stamp: the stamp itself was damaged.
        return {rest ? BlockVerdict::Corrupt : BlockVerdict::Lost, -1};
    }
    if (held.runId != id.runId) return {BlockVerdict::Lost, -1};
    const auto heldOffset = static_cast<int64_t>(held.offset);
    if (heldOffset != offset) {
        const int64_t distance = heldOffset > offset ? heldOffset - offset : offset - heldOffset;
        return {distance < MisdirectedReach ? BlockVerdict::Misdirected : BlockVerdict::Aliased, heldOffset};
    }
    if (held.sequence != id.sequence) return {BlockVerdict::Stale, -1};
    return {rest ? BlockVerdict::Good : BlockVerdict::Corrupt, -1};
}

const char* BlockVerdictWord(BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::Good: return "good";
        case BlockVerdict::Aliased: return "aliased";
        case BlockVerdict::Misdirected: return "misdirected";
        case BlockVerdict::Stale: return "stale";
        case BlockVerdict::Lost: return "lost";
        case BlockVerdict::Corrupt: return "corrupt";
        case BlockVerdict::ReadError: return "read_error";
    }
    return "good";
}

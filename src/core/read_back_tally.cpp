/*
 * Sorts the bytes of read-back blocks by verdict and remembers the lowest bad offset and the
 * lowest aliased one. A tally has to start from EmptyReadBackTally, because -1 marks an offset as
 * not yet set and a zeroed tally would seem to have a bad unit at 0. TallyBlock and TallyReadError
 * then add blocks in any order, and BadBytes and MainBadKind read the totals.
 */
#include "core/read_back_tally.h"

namespace {

void CountBad(ReadBackTally& tally, int64_t offset, uint32_t length, BlockVerdict verdict) {
    tally.bytes[static_cast<uint32_t>(verdict)] += length;
    // Blocks may be counted out of order (streams finish out of turn): keep the lowest.
    if (tally.firstBadOffset < 0 || offset < tally.firstBadOffset) {
        tally.firstBadOffset = offset;
        tally.firstBadKind = verdict;
    }
}

}  // namespace

ReadBackTally EmptyReadBackTally() {
    ReadBackTally tally{};
    tally.firstBadOffset = -1;
    tally.firstBadKind = BlockVerdict::Good;
    tally.aliasedAt = -1;
    tally.aliasedFrom = -1;
    return tally;
}

void TallyBlock(ReadBackTally& tally, const uint8_t* readBack, const uint8_t* pattern, uint32_t length,
                int64_t offset, StampIdentity id) {
    tally.checkedBytes += length;
    uint32_t at = 0;
    while (at < length) {
        // The result is counted from `at`, hence the sum; the bytes skipped over are good.
        const uint32_t bad = at + FirstBadUnit(readBack + at, pattern + at, length - at, offset + at, id);
        tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)] += bad - at;
        if (bad >= length) break;
        // A bad tail shorter than StampUnit is not handed to JudgeUnit; it counts as corrupt.
        const uint32_t unitBytes = length - bad < StampUnit ? length - bad : StampUnit;
        const UnitVerdict unit = unitBytes == StampUnit
                                     ? JudgeUnit(readBack + bad, pattern + bad, offset + bad, id)
                                     : UnitVerdict{BlockVerdict::Corrupt, -1};
        CountBad(tally, offset + bad, unitBytes, unit.verdict);
        // Source and place are replaced together, so aliasedFrom belongs to the lowest aliased
        // unit.
        if (unit.verdict == BlockVerdict::Aliased && (tally.aliasedAt < 0 || offset + bad < tally.aliasedAt)) {
            tally.aliasedAt = offset + bad;
            tally.aliasedFrom = unit.heldOffset;
        }
        at = bad + unitBytes;
    }
}

void TallyReadError(ReadBackTally& tally, int64_t offset, uint32_t length) {
    tally.checkedBytes += length;
    // A failure of zero length must not set firstBadOffset.
    if (length > 0) CountBad(tally, offset, length, BlockVerdict::ReadError);
}

uint64_t BadBytes(const ReadBackTally& tally) {
    uint64_t bad = 0;
    // Starting at 1 leaves out the good bytes, which relies on Good being verdict 0.
    for (uint32_t k = 1; k < BlockVerdictCount; ++k) bad += tally.bytes[k];
    return bad;
}

BlockVerdict MainBadKind(const ReadBackTally& tally) {
    BlockVerdict main = tally.firstBadKind;
    uint64_t most = tally.bytes[static_cast<uint32_t>(main)];
    for (uint32_t k = 1; k < BlockVerdictCount; ++k) {
        // The strict comparison lets the first bad kind win a tie.
        if (tally.bytes[k] > most) {
            most = tally.bytes[k];
            main = static_cast<BlockVerdict>(k);
        }
    }
    return most == 0 ? BlockVerdict::Good : main;
}

// What a whole-target check learned from its read-backs: how many bytes read back their
// own data, and what the others held. Portable.
#pragma once

#include <cstdint>

#include "core/block_stamp.h"

struct ReadBackTally {
    uint64_t checkedBytes;                     // read back (or failed to) so far
    uint64_t bytes[BlockVerdictCount];         // per verdict; bytes[Good] read back their own data
    int64_t firstBadOffset;                    // lowest bad unit; -1 while none
    BlockVerdict firstBadKind;
    int64_t aliasedAt;    // the first unit found holding the data of a far offset; -1 while none
    int64_t aliasedFrom;  // the offset that data was written for
};

ReadBackTally EmptyReadBackTally();

// Judges every unit of a block read back at `offset` and counts it. Units are compared in
// large runs first (FirstBadUnit), so a good block costs one pass over its bytes.
void TallyBlock(ReadBackTally& tally, const uint8_t* readBack, const uint8_t* pattern, uint32_t length,
                int64_t offset, StampIdentity id);

// A read-back of `length` bytes at `offset` that failed: all of them count as read errors.
void TallyReadError(ReadBackTally& tally, int64_t offset, uint32_t length);

uint64_t BadBytes(const ReadBackTally& tally);

// What most bad bytes held (the first bad unit's verdict on a tie); Good when none is bad.
BlockVerdict MainBadKind(const ReadBackTally& tally);

// The whole-target check's plan: its phases, the probe's scattered blocks, and how far it
// has come. Portable.
#pragma once

#include <cstdint>

#include "core/read_back_tally.h"

enum class CheckPhase : uint8_t {
    None,        // not a check
    ProbeWrite,  // stamped blocks at scattered offsets, the highest first
    ProbeRead,   // and read back
    Fill,        // the target written once from the start position to its end
    ReadBack,    // and read back
    Done,
};

// A grid of blocks across the whole target: few enough to take seconds on a slow drive.
inline constexpr uint32_t ProbeGridBlocks = 256;
inline constexpr uint32_t MaxProbeBlocks = ProbeGridBlocks + 1;  // and the last block of the target
// The sequence numbers of a check's stamps: a fill block that reads back the probe's
// stamp was never written.
inline constexpr uint64_t ProbeSequence = 1;
inline constexpr uint64_t FillSequence = 2;

struct CheckRun {
    CheckPhase phase;
    int64_t start;  // of the fill and its read-back: the start position
    uint32_t probeLength;
    uint32_t probeCount;
    uint32_t probeNext;  // index of the probe request to issue next
    int64_t probeOffsets[MaxProbeBlocks];
    ReadBackTally probe;  // of the probe's read-back
    ReadBackTally fill;   // of the fill's read-back
    bool endedByProbe;    // the probe found bad blocks: the check ended there
};

// The probe's offsets, the highest first, into `offsets`; returns how many. Beside the last
// whole block before the end of the target, blocks of `length` bytes lie on a grid of a
// power of two (at least the length) from offset 0, so that a drive whose real size is a
// multiple of that step maps a high block exactly onto a lower one, which is written
// later: its read-back then holds the lower block's stamp. Only blocks from `start` on.
uint32_t PlanProbeOffsets(int64_t start, int64_t targetSize, uint32_t length, int64_t* offsets);

// A check's work, as bytes: the fill and the read-back of the span each count once.
uint64_t CheckBytesTotal(const CheckRun& check, int64_t targetSize);
uint64_t CheckBytesDone(const CheckRun& check, int64_t currentOffset, int64_t targetSize);

// What a check found, as its result: the probe's tally when the probe ended it.
const ReadBackTally& CheckFindings(const CheckRun& check);

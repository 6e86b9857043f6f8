// What a write test writes into every 512-byte unit, and what a read-back of a unit says
// about where the data went. Each unit begins with a stamp: the byte offset on the target
// it was written for, the test's run id and the sequence number of the pass that wrote it,
// guarded by a check word so that the pattern, zeros or another program's data are not
// taken for a stamp. The rest of the unit is the write pattern, untouched. Portable.
#pragma once

#include <cstdint>

#include "core/run_tables.h"

inline constexpr uint32_t StampUnit = TransferUnit;
inline constexpr uint32_t StampHeaderBytes = 32;

// A unit that holds the stamp of another offset of this test is "misdirected" when that
// offset lies this close (a write that landed a few sectors or pages off), else "aliased":
// a drive that wraps its addresses maps them a whole real capacity apart.
inline constexpr int64_t MisdirectedReach = int64_t{1} << 20;

// Who wrote a unit: the test, and its pass.
struct StampIdentity {
    uint64_t runId;
    uint64_t sequence;
};

// What a unit read back held. The order is the order of the counts in a ReadBackTally.
enum class BlockVerdict : uint8_t {
    Good,         // its own stamp and the pattern
    Aliased,      // the stamp of an offset far away: the drive stores both in one place
    Misdirected,  // the stamp of a nearby offset: a write landed off its place
    Stale,        // its own offset, written by another pass of this test: a write was lost
    Lost,         // no stamp of this test (zeros, older data): the write never arrived
    Corrupt,      // its own stamp with other bytes, or the pattern under a damaged stamp
    ReadError,    // the read-back failed
};
inline constexpr uint32_t BlockVerdictCount = 7;

struct UnitVerdict {
    BlockVerdict verdict;
    int64_t heldOffset;  // Aliased or Misdirected: the offset whose data the unit holds; else -1
};

// Stamps every whole unit of `block` (`length` bytes, written at `offset`).
void StampBlock(uint8_t* block, uint32_t length, int64_t offset, StampIdentity id);

// The first unit of a read-back that is not exactly what StampBlock made of the block
// at `offset`, as a byte index into the block; `length` when every unit is good.
// `pattern` is the written block (its units' rests are compared; their stamps are not
// read), so it may have been stamped again for another block since.
uint32_t FirstBadUnit(const uint8_t* readBack, const uint8_t* pattern, uint32_t length, int64_t offset,
                      StampIdentity id);

// What one unit read back at `offset` holds; `patternUnit` is the written unit.
UnitVerdict JudgeUnit(const uint8_t* unit, const uint8_t* patternUnit, int64_t offset, StampIdentity id);

// "good", "aliased", "misdirected", "stale", "lost", "corrupt", "read_error".
const char* BlockVerdictWord(BlockVerdict verdict);

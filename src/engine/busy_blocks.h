// The blocks of a random access test that requests of open passes hold: a block is
// taken when its pass opens and let go when its stream is done with it (its read-back,
// when there is one, has ended). Looking a pass's blocks up here costs the same however
// many passes are open. Portable.
#pragma once

#include <cstdint>

// Twice the blocks that can be busy at once (checked where the passes are kept), so that
// probes stay short and always end at a free slot.
inline constexpr uint32_t BusyBlockSlotBits = 12;
inline constexpr uint32_t BusyBlockSlots = 1u << BusyBlockSlotBits;

struct BusyBlocks {
    int64_t offsets[BusyBlockSlots];  // offset + 1 of the block held there; 0 = free
    uint32_t count;
};

bool IsBlockBusy(const BusyBlocks& blocks, int64_t offset);
void TakeBlock(BusyBlocks& blocks, int64_t offset);
void LetGoOfBlock(BusyBlocks& blocks, int64_t offset);

#include "engine/busy_blocks.h"

namespace {

constexpr uint32_t SlotMask = BusyBlockSlots - 1;

uint32_t HomeSlot(int64_t offset) {
    // Offsets are whole sectors apart: drop the low bits that are the same for all.
    const uint64_t key = static_cast<uint64_t>(offset) >> 9;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - BusyBlockSlotBits));
}

// The slot holding `offset`, or the free slot where it would go.
uint32_t FindSlot(const BusyBlocks& blocks, int64_t offset) {
    uint32_t slot = HomeSlot(offset);
    while (blocks.offsets[slot] != 0 && blocks.offsets[slot] != offset + 1) slot = (slot + 1) & SlotMask;
    return slot;
}

}  // namespace

bool IsBlockBusy(const BusyBlocks& blocks, int64_t offset) {
    return blocks.offsets[FindSlot(blocks, offset)] != 0;
}

void TakeBlock(BusyBlocks& blocks, int64_t offset) {
    const uint32_t slot = FindSlot(blocks, offset);
    if (blocks.offsets[slot] == 0) {
        blocks.offsets[slot] = offset + 1;
        ++blocks.count;
    }
}

void LetGoOfBlock(BusyBlocks& blocks, int64_t offset) {
    uint32_t hole = FindSlot(blocks, offset);
    if (blocks.offsets[hole] == 0) return;
    --blocks.count;
    // Move back every later entry of the run that the hole would cut off from its home.
    for (uint32_t next = (hole + 1) & SlotMask; blocks.offsets[next] != 0; next = (next + 1) & SlotMask) {
        const uint32_t home = HomeSlot(blocks.offsets[next] - 1);
        const bool homeAfterHole = ((next - home) & SlotMask) < ((next - hole) & SlotMask);
        if (homeAfterHole) continue;
        blocks.offsets[hole] = blocks.offsets[next];
        hole = next;
    }
    blocks.offsets[hole] = 0;
}

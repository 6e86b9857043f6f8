#include "engine/auto_tuner.h"

namespace {

// A device that moves this many blocks or more per slot is limited by the number of
// requests, so a smaller size cannot help; one that moves this few or fewer is limited
// by their size, so a larger one cannot.
constexpr uint32_t ManyBlocksPerSlot = 50000;
constexpr uint32_t FewBlocksPerSlot = 50;

// Unsigned percentage of `other` against `current`, as 32-bit arithmetic gives it.
uint32_t PercentOf(uint32_t other, uint32_t current) { return current == 0 ? 0 : other * 100u / current; }

}  // namespace

void ResetAutoTuner(AutoTuner& tuner, uint32_t blockSize) {
    for (uint32_t& average : tuner.averages) average = Unmeasured;
    const int32_t row = FindBlockSizeRow(blockSize);
    if (row >= 0) tuner.row = static_cast<uint32_t>(row);
}

uint32_t TuneBlockSize(AutoTuner& tuner, uint32_t slotKilobytes, uint32_t blockSize) {
    const uint32_t k = tuner.row < BlockSizeChoiceCount ? tuner.row : LastBlockSizeRow;
    uint32_t* a = tuner.averages;
    a[k] = a[k] == Unmeasured ? slotKilobytes : (a[k] + slotKilobytes) >> 1;

    const uint32_t blockKilobytes = blockSize / 1024;
    const uint32_t blocks = blockKilobytes == 0 ? slotKilobytes : slotKilobytes / blockKilobytes;
    const bool mayShrink = k > FirstFixedBlockSizeRow && blocks < ManyBlocksPerSlot;
    const bool mayGrow = k < LastBlockSizeRow && blocks > FewBlocksPerSlot;

    uint32_t next = k;
    if (mayShrink && a[k - 1] != Unmeasured && PercentOf(a[k - 1], a[k]) > 100) {
        next = k - 1;  // the smaller size was faster
    } else if (mayGrow && a[k + 1] != Unmeasured && PercentOf(a[k + 1], a[k]) > 75) {
        next = k + 1;  // the larger size was nearly as fast; larger blocks cost less per byte
    } else if (mayShrink && a[k - 1] == Unmeasured) {
        next = k - 1;
    } else if (mayGrow && a[k + 1] == Unmeasured) {
        next = k + 1;
    }
    tuner.row = next;
    return next;
}

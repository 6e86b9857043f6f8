// Tunes the block size of an Auto test one row of the block-size table at a time, from
// the rate each size achieved. Portable.
#pragma once

#include <cstdint>

#include "core/run_tables.h"

inline constexpr uint32_t Unmeasured = 0xFFFFFFFFu;

struct AutoTuner {
    uint32_t row;                                 // row of the block-size table in use; kept between tests
    uint32_t averages[BlockSizeChoiceCount];      // running average of slot kilobytes per row, or Unmeasured
};

// At each test start: forget all rates, and stand on the row of `blockSize` if it has one.
void ResetAutoTuner(AutoTuner& tuner, uint32_t blockSize);

// Takes one slot's kilobytes measured with `blockSize` (the size of the current row) and
// moves `row` to the one to use next, which it returns: the current row, or one row
// smaller or larger. Never leaves rows 1 to 15.
uint32_t TuneBlockSize(AutoTuner& tuner, uint32_t slotKilobytes, uint32_t blockSize);

/*
 * Lays out the blocks a whole-target check probes first, and turns the check's phase and offset
 * into bytes done out of a total.
 */
#include "engine/check_plan.h"

#include "core/run_tables.h"

uint32_t PlanProbeOffsets(int64_t start, int64_t targetSize, uint32_t length, int64_t* offsets) {
    if (length == 0 || targetSize - start < length) return 0;
    uint32_t count = 0;
    const int64_t last = (targetSize - length) / TransferUnit * TransferUnit;
    offsets[count++] = last;
    // Doubling stops once at most 256 whole steps fit: 1 TiB with 1 MiB blocks gives a 4 GiB step
    // and a top grid block at 1020 GiB.
    int64_t step = length;
    while (targetSize / step > ProbeGridBlocks) step *= 2;
    int64_t offset = (targetSize - length) / step * step;
    for (; offset >= start && count < MaxProbeBlocks; offset -= step) {
        // The last block can itself lie on the grid; it is listed once.
        if (offset != last) offsets[count++] = offset;
    }
    return count;
}

uint64_t CheckBytesTotal(const CheckRun& check, int64_t targetSize) {
    const int64_t span = targetSize - check.start;
    return span > 0 ? 2 * static_cast<uint64_t>(span) : 0;
}

// With a 100 GiB span, 30 GiB into the read-back gives 130 of 200; the probe phases count as 0.
uint64_t CheckBytesDone(const CheckRun& check, int64_t currentOffset, int64_t targetSize) {
    const uint64_t span = CheckBytesTotal(check, targetSize) / 2;
    const uint64_t into = currentOffset > check.start ? static_cast<uint64_t>(currentOffset - check.start) : 0;
    switch (check.phase) {
        case CheckPhase::Fill: return into < span ? into : span;
        case CheckPhase::ReadBack: return span + (into < span ? into : span);
        case CheckPhase::Done: return 2 * span;
        default: return 0;
    }
}

const ReadBackTally& CheckFindings(const CheckRun& check) { return check.endedByProbe ? check.probe : check.fill; }

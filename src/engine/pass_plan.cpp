#include "engine/pass_plan.h"

namespace {

// The largest multiple of the transfer unit not above `bytes` (0 for negative bytes).
int64_t WholeUnits(int64_t bytes) { return bytes <= 0 ? 0 : bytes - bytes % TransferUnit; }

// The lanes of one pass: no more than there are, and no more than keep its span within
// 32 bits (the front ends refuse buffers that large long before).
uint32_t PassLanes(uint32_t laneCount, uint32_t blockSize) {
    uint32_t lanes = laneCount < MaxLanes ? laneCount : MaxLanes;
    if (blockSize != 0 && uint64_t{lanes} * blockSize > UINT32_MAX) lanes = UINT32_MAX / blockSize;
    return lanes;
}

}  // namespace

PassPlan PlanPass(int64_t currentOffset, int64_t targetSize, uint32_t blockSize, uint32_t laneCount) {
    PassPlan plan{};
    PlanPassInto(plan, currentOffset, targetSize, blockSize, laneCount);
    return plan;
}

void PlanPassInto(PassPlan& plan, int64_t currentOffset, int64_t targetSize, uint32_t blockSize, uint32_t laneCount) {
    plan.requestCount = 0;
    const uint32_t lanes = PassLanes(laneCount, blockSize);
    plan.advance = blockSize * lanes;
    if (currentOffset + plan.advance > targetSize) {
        plan.advance = static_cast<uint32_t>(WholeUnits(targetSize - currentOffset));
    }
    for (uint32_t i = 0; i < lanes; ++i) {
        const int64_t offset = currentOffset + static_cast<int64_t>(i) * blockSize;
        if (offset >= targetSize) break;
        uint32_t length = blockSize;
        if (offset + blockSize > targetSize) length = static_cast<uint32_t>(WholeUnits(targetSize - offset));
        if (length == 0) break;
        plan.requests[plan.requestCount++] = {offset, length};
    }
}

uint32_t LongestRequest(uint32_t blockSize, int64_t targetSize) {
    if (targetSize >= static_cast<int64_t>(blockSize)) return blockSize;
    return static_cast<uint32_t>(WholeUnits(targetSize));
}

PassPlan DrawRandomPass(RandomOffsets& offsets, uint32_t laneCount) {
    PassPlan plan{};
    DrawRandomPassInto(plan, offsets, laneCount);
    return plan;
}

void DrawRandomPassInto(PassPlan& plan, RandomOffsets& offsets, uint32_t laneCount) {
    plan.advance = 0;
    const uint32_t lanes = laneCount < MaxLanes ? laneCount : MaxLanes;
    plan.requestCount = offsets.blockCount < lanes ? static_cast<uint32_t>(offsets.blockCount) : lanes;
    for (uint32_t i = 0; i < plan.requestCount; ++i) {
        int64_t offset = 0;
        bool taken = true;
        while (taken) {
            offset = NextRandomOffset(offsets);
            taken = false;
            for (uint32_t k = 0; k < i; ++k) taken = taken || plan.requests[k].offset == offset;
        }
        plan.requests[i] = {offset, offsets.blockSize};
    }
}

int64_t NextPassOffset(int64_t currentOffset, uint32_t advance, int64_t targetSize) {
    const int64_t next = currentOffset + advance;
    // Less than a unit left would make every later pass move nothing; start over instead.
    if (next >= targetSize || targetSize - next < TransferUnit) return 0;
    return next;
}

int64_t StartOffset(uint32_t startPercent, int64_t targetSize, uint32_t sectorSize) {
    const int64_t sector = sectorSize != 0 ? sectorSize : TransferUnit;
    const int64_t percent = startPercent < MaxStartPercent ? startPercent : MaxStartPercent;
    // percent * targetSize / 100, split so that no product can leave 64 bits.
    const int64_t bytes = targetSize / 100 * percent + targetSize % 100 * percent / 100;
    return sector * (bytes / sector);
}

int32_t PositionPercent(int64_t offset, int64_t targetSize) {
    return targetSize == 0 ? 0 : static_cast<int32_t>(offset * 100 / targetSize);
}

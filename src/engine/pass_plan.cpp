#include "engine/pass_plan.h"

namespace {

// The largest multiple of the transfer unit not above `bytes` (0 for negative bytes).
int64_t WholeUnits(int64_t bytes) { return bytes <= 0 ? 0 : bytes - bytes % TransferUnit; }

}  // namespace

PassPlan PlanPass(int64_t currentOffset, int64_t targetSize, uint32_t blockSize, uint32_t streamCount) {
    PassPlan plan{};
    const uint32_t streams = streamCount < MaxStreams ? streamCount : MaxStreams;
    plan.advance = blockSize * streams;
    if (currentOffset + plan.advance > targetSize) {
        plan.advance = static_cast<uint32_t>(WholeUnits(targetSize - currentOffset));
    }
    for (uint32_t i = 0; i < streams; ++i) {
        const int64_t offset = currentOffset + static_cast<int64_t>(i) * blockSize;
        if (offset >= targetSize) break;
        uint32_t length = blockSize;
        if (offset + blockSize > targetSize) length = static_cast<uint32_t>(WholeUnits(targetSize - offset));
        if (length == 0) break;
        plan.requests[plan.requestCount++] = {offset, length};
    }
    return plan;
}

uint32_t LongestRequest(uint32_t blockSize, int64_t targetSize) {
    if (targetSize >= static_cast<int64_t>(blockSize)) return blockSize;
    return static_cast<uint32_t>(WholeUnits(targetSize));
}

PassPlan DrawRandomPass(RandomOffsets& offsets, uint32_t streamCount) {
    PassPlan plan{};
    const uint32_t streams = streamCount < MaxStreams ? streamCount : MaxStreams;
    plan.requestCount = offsets.blockCount < streams ? static_cast<uint32_t>(offsets.blockCount) : streams;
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
    return plan;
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

/*
 * Works out the memory a test's lanes need for their buffers and words the refusal when it passes
 * the limit. LaneBuffersRefusal resolves the block size first, so Auto is judged by its largest
 * block, and the sum and the message both use the clamped depth.
 */
#include "core/lane_buffers.h"

namespace {

constexpr uint64_t Megabyte = 1024u * 1024u;

// Block sizes are whole kilobytes; the larger ones read better in megabytes.
std::string BlockText(uint32_t bytes) {
    // Only exact multiples turn into megabytes: 2097152 gives 2 MB, while 1572864 stays 1536 KB.
    if (bytes >= Megabyte && bytes % Megabyte == 0) return std::to_string(bytes / Megabyte) + " MB";
    return std::to_string(bytes / 1024u) + " KB";
}

}  // namespace

uint32_t RunDepth(uint32_t depth) { return depth == 0 ? 1 : depth < MaxDepth ? depth : MaxDepth; }

uint32_t LaneBlockBytes(uint32_t blockSize) { return blockSize == 0 ? IoBufferSize : blockSize; }

uint64_t LaneBufferBytes(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes) {
    // Starting from a 64-bit factor keeps the whole product from wrapping at 32 bits.
    return uint64_t{streamCount} * RunDepth(depth) * bufferBytes * 2u;
}

std::string LaneBuffersRefusal(uint32_t streamCount, uint32_t depth, uint32_t blockSize) {
    const uint32_t bufferBytes = LaneBlockBytes(blockSize);
    if (LaneBuffersFit(streamCount, depth, bufferBytes)) return {};
    const uint64_t bytes = LaneBufferBytes(streamCount, depth, bufferBytes);
    const std::string block =
        blockSize == 0 ? "Auto block size (up to " + BlockText(bufferBytes) + ")" : BlockText(blockSize) + " blocks";
    // Rounded up: the text never makes the buffers look smaller than the limit.
    return std::to_string(streamCount) + " streams at queue depth " + std::to_string(RunDepth(depth)) + " with " +
           block + " need " + std::to_string((bytes + Megabyte - 1) / Megabyte) + " MB of buffers, more than the " +
           std::to_string(MaxLaneBufferBytes / Megabyte) +
           " MB allowed; choose fewer streams, a lower queue depth or a smaller block size.";
}

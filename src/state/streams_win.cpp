/*
 * Builds, reshapes, fills and frees the per-lane events and I/O buffers held in appState.slots.
 * The shape is recorded in laneCount and laneBufferBytes, which PrepareLanes compares with the
 * current settings to decide whether to rebuild. Allocation can stop halfway, so ReleaseStreams
 * walks every slot and not just the recorded lanes. FillWriteBuffers needs the buffers to exist
 * already.
 */
#include "state/streams_win.h"

#include <cstring>

#include "core/lane_buffers.h"
#include "core/write_pattern.h"
#include "state/app_state_win.h"

// Overwrites each slot's handles and pointers without freeing them, so lanes made earlier must be
// released first. On failure the lanes made so far stay in place for ReleaseStreams.
bool AllocateLanes(uint32_t laneCount, uint32_t bufferBytes) {
    appState.laneCount = laneCount < MaxLanes ? laneCount : MaxLanes;
    appState.laneBufferBytes = bufferBytes;
    for (uint32_t i = 0; i < appState.laneCount; ++i) {
        IoSlot& slot = appState.slots[i];
        slot.handle = INVALID_HANDLE_VALUE;
        // Manual-reset and initially unsignalled: a finished wait does not clear it.
        slot.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!slot.event) return false;
        slot.overlapped.hEvent = slot.event;
        slot.readBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, bufferBytes, MEM_COMMIT, PAGE_READWRITE));
        slot.writeBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, bufferBytes, MEM_COMMIT, PAGE_READWRITE));
        if (!slot.readBuffer || !slot.writeBuffer) return false;
    }
    // Freshly committed pages read as zeros, and none of them has been touched yet.
    appState.writeBuffersHoldZeros = true;
    return true;
}

bool AllocateStreams() { return AllocateLanes(appState.streamCount, IoBufferSize); }

bool SetUpStreams() {
    if (!AllocateStreams()) return false;
    FillWriteBuffers(appState.writeZeros);
    return true;
}

void ReleaseStreams() {
    // Every slot that holds anything, whatever shape made it.
    for (IoSlot& slot : appState.slots) {
        if (slot.readBuffer) VirtualFree(slot.readBuffer, 0, MEM_RELEASE);
        if (slot.writeBuffer) VirtualFree(slot.writeBuffer, 0, MEM_RELEASE);
        slot.readBuffer = nullptr;
        slot.writeBuffer = nullptr;
        if (slot.event) CloseHandle(slot.event);
        slot.event = nullptr;
    }
    // A zero shape keeps a later PrepareLanes from taking the freed lanes for a match.
    appState.laneCount = 0;
    appState.laneBufferBytes = 0;
}

uint32_t LaneBufferBytesFor(uint32_t depth, uint32_t blockSize) {
    // One request per stream keeps today's buffers, which hold any block the window may
    // choose later; queued lanes hold only the test's own block, in whole pages.
    if (RunDepth(depth) == 1) return IoBufferSize;
    const uint32_t page = 4096;
    // Rounds up to whole pages: 5000 bytes give 9095 / 4096 = 2 pages, 8192 bytes, while exactly
    // 4096 stays 4096.
    return (LaneBlockBytes(blockSize) + page - 1) / page * page;
}

bool PrepareLanes() {
    const uint32_t lanes = appState.streamCount * RunDepth(appState.depth);
    const uint32_t bytes = LaneBufferBytesFor(appState.depth, appState.blockSize);
    if (appState.laneCount == lanes && appState.laneBufferBytes == bytes) return true;
    ReleaseStreams();
    if (AllocateLanes(lanes, bytes)) return true;
    // Frees the lanes made before the failure.
    ReleaseStreams();
    return false;
}

void FillWriteBuffers(bool zeros) {
    const uint32_t bytes = appState.laneBufferBytes != 0 ? appState.laneBufferBytes : IoBufferSize;
    uint8_t* first = appState.slots[0].writeBuffer;
    if (zeros) {
        memset(first, 0, bytes);
    } else {
        FillWritePattern(first, bytes, GetTickCount());
    }
    const uint32_t lanes = appState.streamCount * RunDepth(appState.depth);
    // Lane 0 is the source, so copying starts at 1; the MaxLanes bound matches the cap in
    // AllocateLanes.
    for (uint32_t i = 1; i < lanes && i < MaxLanes; ++i) memcpy(appState.slots[i].writeBuffer, first, bytes);
    appState.writeBuffersHoldZeros = zeros;
}

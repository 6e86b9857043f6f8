#include "state/streams_win.h"

#include <cstring>

#include "core/write_pattern.h"
#include "state/app_state_win.h"

bool AllocateStreams() {
    for (uint32_t i = 0; i < appState.streamCount; ++i) {
        IoSlot& slot = appState.slots[i];
        slot.handle = INVALID_HANDLE_VALUE;
        slot.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!slot.event) return false;
        slot.overlapped.hEvent = slot.event;
        slot.readBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
        slot.writeBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
        if (!slot.readBuffer || !slot.writeBuffer) return false;
    }
    // Freshly committed pages read as zeros, and none of them has been touched yet.
    appState.writeBuffersHoldZeros = true;
    return true;
}

bool SetUpStreams() {
    if (!AllocateStreams()) return false;
    FillWriteBuffers(appState.writeZeros);
    return true;
}

void ReleaseStreams() {
    for (uint32_t i = 0; i < appState.streamCount; ++i) {
        IoSlot& slot = appState.slots[i];
        if (slot.readBuffer) VirtualFree(slot.readBuffer, 0, MEM_RELEASE);
        if (slot.writeBuffer) VirtualFree(slot.writeBuffer, 0, MEM_RELEASE);
        slot.readBuffer = nullptr;
        slot.writeBuffer = nullptr;
        if (slot.event) CloseHandle(slot.event);
        slot.event = nullptr;
    }
}

void FillWriteBuffers(bool zeros) {
    uint8_t* first = appState.slots[0].writeBuffer;
    if (zeros) {
        memset(first, 0, IoBufferSize);
    } else {
        FillWritePattern(first, IoBufferSize, GetTickCount());
    }
    for (uint32_t i = 1; i < appState.streamCount; ++i) memcpy(appState.slots[i].writeBuffer, first, IoBufferSize);
    appState.writeBuffersHoldZeros = zeros;
}

#include "engine/stream_rig_win.h"

#include "app/app_state_win.h"
#include "app/startup_win.h"

void SetUpTestStreams() {
    appState.streamCount = MaxStreams;
    for (IoSlot& slot : appState.slots) {
        slot.handle = INVALID_HANDLE_VALUE;
        slot.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        slot.overlapped.hEvent = slot.event;
        slot.readBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
        slot.writeBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
    }
    FillWriteBuffers(false);
    appState.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    appState.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void TearDownTestStreams() {
    appState.streamCount = MaxStreams;
    for (IoSlot& slot : appState.slots) {
        VirtualFree(slot.readBuffer, 0, MEM_RELEASE);
        VirtualFree(slot.writeBuffer, 0, MEM_RELEASE);
        CloseHandle(slot.event);
        slot = IoSlot{};
    }
    CloseHandle(appState.commandEvent);
    CloseHandle(appState.ackEvent);
    appState.commandEvent = nullptr;
    appState.ackEvent = nullptr;
}

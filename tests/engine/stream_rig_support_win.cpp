/*
 * Gives tests the global stream state with the maximum number of slots and two auto-reset events,
 * then releases the slots and closes the events again.
 */
#include "engine/stream_rig_win.h"

#include "state/app_state_win.h"
#include "state/streams_win.h"

void SetUpTestStreams() {
    appState.streamCount = MaxStreams;
    SetUpStreams();
    appState.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    appState.commandPosted = 0;
    appState.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void TearDownTestStreams() {
    // Set again, since a test may have changed it.
    appState.streamCount = MaxStreams;
    ReleaseStreams();
    for (IoSlot& slot : appState.slots) slot = IoSlot{};
    CloseHandle(appState.commandEvent);
    CloseHandle(appState.ackEvent);
    appState.commandEvent = nullptr;
    appState.ackEvent = nullptr;
}

#include "shared/stream_rig_win.h"

#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "state/streams_win.h"

void SetUpTestStreams() {
    appState.streamCount = MaxStreams;
    SetUpStreams();
    handOver.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    handOver.commandPosted = 0;
    handOver.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void TearDownTestStreams() {
    appState.streamCount = MaxStreams;
    ReleaseStreams();
    for (IoSlot& slot : appState.slots) slot = IoSlot{};
    CloseHandle(handOver.commandEvent);
    CloseHandle(handOver.ackEvent);
    // The next suite in the binary starts from a hand-over that has seen no Quit.
    handOver = HandOverState{};
}

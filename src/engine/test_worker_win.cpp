#include "engine/test_worker_win.h"

#include "app/app_state_win.h"

DWORD WINAPI TestWorker(void*) {
    for (;;) {
        if (WaitForSingleObject(appState.commandEvent, INFINITE) != WAIT_OBJECT_0) return 1;
        const int32_t command = appState.command;
        SetEvent(appState.ackEvent);  // acknowledged before acting, so the sender goes on at once
        if (command == Quit) return 0;
    }
}

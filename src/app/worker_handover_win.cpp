/*
 * Passes commands through one shared slot, filled before the event wakes the worker.
 */
#include "app/worker_handover_win.h"

#include "app/app_state_win.h"

void SendWorkerCommand(WorkerCommand command) {
    appState.command = command;
    SetEvent(appState.commandEvent);
    WaitForSingleObject(appState.ackEvent, INFINITE);
}

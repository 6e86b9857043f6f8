#include "state/worker_handover_win.h"

#include "state/app_state_win.h"

namespace {

class Win32HandOver final : public HandOverOperations {
public:
    void SendCommand(WorkerCommand command) override {
        appState.command = command;
        SetEvent(appState.commandEvent);
        // After the event: a worker that sees the flag finds the event set.
        InterlockedExchange(&appState.commandPosted, 1);
    }

    WorkerWait WaitForAcknowledgement() override {
        // The acknowledgement comes first in the list: when the worker took Quit and
        // ended at once, both are signalled and the lower index is reported.
        const HANDLE objects[] = {appState.ackEvent, appState.workerThread};
        const DWORD count = appState.workerThread ? 2 : 1;
        switch (WaitForMultipleObjects(count, objects, FALSE, INFINITE)) {
            case WAIT_OBJECT_0: return WorkerWait::Acknowledged;
            case WAIT_OBJECT_0 + 1: return WorkerWait::WorkerEnded;
            default: return WorkerWait::Failed;
        }
    }

    bool WorkerHasEnded() override {
        return appState.workerThread && WaitForSingleObject(appState.workerThread, 0) == WAIT_OBJECT_0;
    }

    bool WaitForWorkerEnd(uint32_t timeoutMs) override {
        return appState.workerThread && WaitForSingleObject(appState.workerThread, timeoutMs) == WAIT_OBJECT_0;
    }
};

}  // namespace

HandOverResult SendWorkerCommand(WorkerCommand command) {
    Win32HandOver operations;
    return HandOverCommand(operations, appState.workerLink, appState.testRunning, command);
}

bool EndWorkerThread() {
    Win32HandOver operations;
    return EndWorker(operations, appState.workerLink, appState.testRunning);
}

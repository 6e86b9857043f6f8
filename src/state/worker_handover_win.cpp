#include "state/worker_handover_win.h"

#include "state/hand_over_state_win.h"

namespace {

class Win32HandOver final : public HandOverOperations {
public:
    void SendCommand(WorkerCommand command) override {
        handOver.command = command;
        SetEvent(handOver.commandEvent);
        // After the event: a worker that sees the flag finds the event set.
        InterlockedExchange(&handOver.commandPosted, 1);
    }

    WorkerWait WaitForAcknowledgement() override {
        // The acknowledgement comes first in the list: when the worker took Quit and
        // ended at once, both are signalled and the lower index is reported.
        const HANDLE objects[] = {handOver.ackEvent, handOver.workerThread};
        const DWORD count = handOver.workerThread ? 2 : 1;
        switch (WaitForMultipleObjects(count, objects, FALSE, INFINITE)) {
            case WAIT_OBJECT_0: return WorkerWait::Acknowledged;
            case WAIT_OBJECT_0 + 1: return WorkerWait::WorkerEnded;
            default: return WorkerWait::Failed;
        }
    }

    bool WorkerHasEnded() override {
        return handOver.workerThread && WaitForSingleObject(handOver.workerThread, 0) == WAIT_OBJECT_0;
    }

    bool WaitForWorkerEnd(uint32_t timeoutMs) override {
        return handOver.workerThread && WaitForSingleObject(handOver.workerThread, timeoutMs) == WAIT_OBJECT_0;
    }
};

}  // namespace

HandOverResult SendWorkerCommand(WorkerCommand command) {
    Win32HandOver operations;
    return HandOverCommand(operations, handOver.link, handOver.testRunning, command);
}

bool EndWorkerThread() {
    Win32HandOver operations;
    return EndWorker(operations, handOver.link, handOver.testRunning);
}

/*
 * Decides whether a command can still reach the worker, sends it, and turns the outcome of the
 * wait into lasting flags in WorkerLink. Those flags are never cleared here, so once one is set,
 * later commands are refused without being sent. EndWorker builds on HandOverCommand for shutdown.
 */
#include "state/worker_handover.h"

namespace {

bool WorkerUnavailable(HandOverOperations& operations, WorkerLink& link) {
    if (!link.workerEnded && !link.unreachable && operations.WorkerHasEnded()) link.workerEnded = true;
    // After Quit the worker waits for nothing more: a further command would never be taken.
    return link.workerEnded || link.unreachable || link.quitTaken;
}

}  // namespace

HandOverResult HandOverCommand(HandOverOperations& operations, WorkerLink& link, int32_t& testRunning,
                               WorkerCommand command) {
    if (WorkerUnavailable(operations, link)) {
        testRunning = 0;
        return HandOverResult::WorkerGone;
    }
    operations.SendCommand(command);
    switch (operations.WaitForAcknowledgement()) {
        case WorkerWait::Acknowledged:
            // Set only on acknowledgement, so EndWorker can tell a worker that is ending from one
            // already gone.
            if (command == Quit) link.quitTaken = true;
            testRunning = command == Start ? 1 : 0;
            return HandOverResult::Taken;
        case WorkerWait::WorkerEnded:
            link.workerEnded = true;
            break;
        case WorkerWait::Failed:
            link.unreachable = true;
            break;
    }
    testRunning = 0;
    return HandOverResult::WorkerGone;
}

bool EndWorker(HandOverOperations& operations, WorkerLink& link, int32_t& testRunning) {
    HandOverCommand(operations, link, testRunning, Quit);
    if (link.unreachable) return false;
    // Also reached when Quit was taken earlier: the hand-over above then sends nothing, yet the
    // thread may still be running. After a time-out the flag stays false, and another call waits
    // again.
    if (!link.workerEnded) link.workerEnded = operations.WaitForWorkerEnd(WorkerEndTimeoutMs);
    return link.workerEnded;
}

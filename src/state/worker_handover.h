// The window's side of the hand-over with the test worker, as rules over a few
// operations: every command the window sends goes through here, so that the window
// knows whether the worker took it, whether Quit was already sent, and whether the
// worker thread has ended. Portable.
#pragma once

#include <cstdint>

#include "core/run_tables.h"

enum class WorkerWait : uint8_t {
    Acknowledged,  // the worker took the command
    WorkerEnded,   // its thread ended first
    Failed,        // the wait itself failed: nothing is known of the worker
};

class HandOverOperations {
public:
    // Writes the command and wakes the worker.
    virtual void SendCommand(WorkerCommand command) = 0;
    // Waits without a time-out until the worker acknowledges or its thread ends.
    virtual WorkerWait WaitForAcknowledgement() = 0;
    virtual bool WorkerHasEnded() = 0;
    // Waits for the worker thread's end, at most `timeoutMs`; true once it has ended.
    virtual bool WaitForWorkerEnd(uint32_t timeoutMs) = 0;

protected:
    ~HandOverOperations() = default;
};

struct WorkerLink {
    bool quitTaken;    // the worker took Quit: it is ending and takes nothing more
    bool workerEnded;  // its thread has ended
    bool unreachable;  // a wait failed; the worker may still be running
};

enum class HandOverResult : uint8_t {
    Taken,       // the worker took the command and acts on it now
    WorkerGone,  // the worker has ended or cannot be reached; nothing was handed over
};

// The worker takes Quit before it closes its handles; this long is allowed for that.
inline constexpr uint32_t WorkerEndTimeoutMs = 30000;

// Hands `command` over and returns once the worker took it or cannot take it any more.
// `testRunning` becomes 1 when a Start was taken, and 0 when a Stop or Quit was taken or
// the worker is gone.
HandOverResult HandOverCommand(HandOverOperations& operations, WorkerLink& link, int32_t& testRunning,
                               WorkerCommand command);

// For shutdown: sends Quit unless the worker already took it or is gone, then waits for
// its thread to end. True when the thread has ended, so that what it used may be
// released; false when that cannot be known, and then nothing it uses may be freed.
bool EndWorker(HandOverOperations& operations, WorkerLink& link, int32_t& testRunning);

// The link between the window and the test worker: the command slot, its two events and
// the worker's thread. The window writes the command and the thread; the hand-over
// (state/worker_handover_win.h) alone changes testRunning and the link's record; the
// events order the window's writes before the worker's reads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "state/worker_handover.h"

struct HandOverState {
    volatile int32_t command;
    HANDLE commandEvent;
    volatile LONG commandPosted;  // set after commandEvent: the worker's cheap look in mid-test
    HANDLE ackEvent;
    int32_t testRunning;
    HANDLE workerThread;  // kept so that the window sees the worker's end
    WorkerLink link;
};

extern HandOverState handOver;

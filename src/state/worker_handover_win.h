// The window's side of the hand-over with the test worker, on the program's events and
// worker thread. Everything the window sends the worker goes through these two.
#pragma once

#include "state/worker_handover.h"

// Writes the command, wakes the worker and waits until it has taken the command or its
// thread has ended. Keeps handOver.testRunning and handOver.link up to date
// (state/hand_over_state_win.h).
HandOverResult SendWorkerCommand(WorkerCommand command);

// For shutdown: quits the worker unless it already took Quit, and waits for its thread.
// True when the thread has ended, so that its events and buffers may be released.
bool EndWorkerThread();

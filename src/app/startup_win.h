// What exists before the main window and after it: start-up and shutdown.
#pragma once

#include <windows.h>

#include "app/worker_thread_win.h"

// True when the main dialog may run. The worker thread runs `workerRoutine`.
bool StartUp(LPTHREAD_START_ROUTINE workerRoutine = TestWorker);
void ShutDown();

// Gives streams 0 .. streamCount - 1 their event (also the request record's event), an
// invalid handle and both 16 MiB buffers, committed but untouched: the write buffers
// hold zeros, and writeBuffersHoldZeros says so. False when an event or a buffer cannot
// be had; ReleaseStreams frees what was made. StartUp uses this.
bool AllocateStreams();
// AllocateStreams, then fills the write buffers as the write zeros setting asks.
bool SetUpStreams();
void ReleaseStreams();

// Fills the write buffers of every stream: zeros, or a fresh pattern that stream 0
// gets and the others copy.
void FillWriteBuffers(bool zeros);

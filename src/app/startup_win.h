// What exists before the main window and after it: start-up and shutdown.
#pragma once

#include <windows.h>

#include "app/worker_thread_win.h"

// True when the main dialog may run. The worker thread runs `workerRoutine`.
bool StartUp(LPTHREAD_START_ROUTINE workerRoutine = TestWorker);
void ShutDown();

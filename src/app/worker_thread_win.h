// The test worker thread: takes commands from the window and runs the tests.
#pragma once

#include <windows.h>

DWORD WINAPI TestWorker(void* unused);

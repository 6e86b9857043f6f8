// A fault injected into a running program from outside: a thread started in it at an
// address of its own image that holds data, not code, so the first instruction faults
// (an execute access violation) inside the program's module.
#pragma once

#include <windows.h>

#include <cstdint>

// The address the thread was started at, or 0 when the program's image or a data
// section in it could not be found, or the thread could not be started.
uintptr_t StartFaultingThread(HANDLE process, DWORD processId, const wchar_t* moduleName);

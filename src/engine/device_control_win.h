// Device-control calls that work on every target handle, the streams' overlapped ones
// included.
#pragma once

#include <windows.h>

// A control call without input. On a handle opened for overlapped I/O a call without a
// request record may return before its output is written; this one always waits for the
// call to complete. True on success; `returned` (may be null) receives the output bytes.
bool ControlDevice(HANDLE handle, DWORD code, void* output, DWORD outputSize, DWORD* returned = nullptr);
// The same with input, for the calls that take a question (a storage property query).
bool ControlDeviceWithInput(HANDLE handle, DWORD code, const void* input, DWORD inputSize, void* output,
                            DWORD outputSize, DWORD* returned = nullptr);

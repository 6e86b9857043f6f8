// One stream of a test on Win32: its handle, completion event, request record and
// buffers. The program owns the streams; the engine's glue is handed them.
#pragma once

#include <windows.h>

#include <cstdint>

struct IoSlot {
    HANDLE handle;          // INVALID_HANDLE_VALUE when closed
    HANDLE event;           // manual-reset completion event of the current request
    OVERLAPPED overlapped;  // offset of the current request; hEvent = event
    uint8_t* writeBuffer;   // IoBufferSize bytes, page-aligned
    uint8_t* readBuffer;    // IoBufferSize bytes, page-aligned
};

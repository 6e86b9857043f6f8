// One lane of a test on Win32: the handle its requests go to, its completion event,
// request record and buffers. A stream of depth D owns D consecutive lanes, which share
// the stream's handle. The program owns the lanes; the engine's glue is handed them.
#pragma once

#include <windows.h>

#include <cstdint>

struct IoSlot {
    HANDLE handle;          // the stream's; INVALID_HANDLE_VALUE when closed
    HANDLE event;           // manual-reset completion event of the current request
    OVERLAPPED overlapped;  // offset of the current request; hEvent = event
    uint8_t* writeBuffer;   // as large as the largest request of the test, page-aligned
    uint8_t* readBuffer;    // the same size
};

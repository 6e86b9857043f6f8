/*
 * Issues device-control calls with an event-backed request record and waits out a pending one, so
 * that output and byte count are final on return.
 */
#include "engine/device_control_win.h"

#include "win32/owned_handle_win.h"

bool ControlDevice(HANDLE handle, DWORD code, void* output, DWORD outputSize, DWORD* returned) {
    return ControlDeviceWithInput(handle, code, nullptr, 0, output, outputSize, returned);
}

bool ControlDeviceWithInput(HANDLE handle, DWORD code, const void* input, DWORD inputSize, void* output,
                            DWORD outputSize, DWORD* returned) {
    DWORD bytes = 0;
    BOOL ok = FALSE;
    DWORD error = 0;
    {
        const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // This early return leaves `*returned` unwritten, unlike a failed control call.
        if (!event.valid()) return false;
        OVERLAPPED request{};
        request.hEvent = event.get();
        ok = DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, output, outputSize, &bytes, &request);
        // Pending is not a failure. The wait also keeps `request` and `bytes` alive on this stack
        // until the system has finished with them.
        if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle, &request, &bytes, TRUE);
        error = GetLastError();
    }
    SetLastError(error);  // callers read the reason of a failure, and closing the event may change it
    if (returned) *returned = bytes;
    return ok != FALSE;
}

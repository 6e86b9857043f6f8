#include "engine/device_control_win.h"

bool ControlDevice(HANDLE handle, DWORD code, void* output, DWORD outputSize, DWORD* returned) {
    OVERLAPPED request{};
    request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!request.hEvent) return false;
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(handle, code, nullptr, 0, output, outputSize, &bytes, &request);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(handle, &request, &bytes, TRUE);
    const DWORD error = GetLastError();
    CloseHandle(request.hEvent);
    SetLastError(error);  // callers read the reason of a failure
    if (returned) *returned = bytes;
    return ok != FALSE;
}

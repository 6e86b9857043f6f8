#include "win32/placement_win.h"

#include "win32/placement.h"

namespace {

Rect32 ToRect32(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

WindowMeasure Measure(HWND window) {
    RECT outer{};
    RECT client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    return MeasureWindow(ToRect32(outer), ToRect32(client));
}

Rect32 PrimaryWorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return ToRect32(work);
}

// The work area of the monitor nearest the window; the primary one where the monitor
// functions are missing or fail. Looked up at every call.
Rect32 NearestWorkArea(HWND window) {
    Rect32 work = PrimaryWorkArea();
    HMODULE user32 = GetModuleHandleW(L"user32");
    if (!user32) return work;
    using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);
    using GetMonitorInfoAFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
    auto monitorFromWindow = reinterpret_cast<MonitorFromWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "MonitorFromWindow")));
    auto getMonitorInfo =
        reinterpret_cast<GetMonitorInfoAFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetMonitorInfoA")));
    if (!monitorFromWindow || !getMonitorInfo) return work;
    HMONITOR monitor = monitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return work;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (getMonitorInfo(monitor, &info)) work = ToRect32(info.rcWork);
    return work;
}

// The outermost visible, non-minimised parent or owner; the window itself when none.
HWND FindAnchor(HWND window) {
    HWND anchor = window;
    HWND desktop = GetDesktopWindow();
    for (;;) {
        HWND next = GetParent(anchor);
        if (!next) next = GetWindow(anchor, GW_OWNER);
        if (!next || next == desktop) break;
        if (!(GetWindowLongW(next, GWL_STYLE) & WS_VISIBLE) || IsIconic(next)) break;
        anchor = next;
    }
    return anchor;
}

}  // namespace

void CentreWindow(HWND window) {
    if (IsZoomed(window)) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    const WindowMeasure measure = Measure(window);
    HWND anchor = FindAnchor(window);
    const CentringArea area =
        anchor == window ? WorkAreaCentringArea(PrimaryWorkArea()) : AnchorCentringArea(Measure(anchor));
    const Position p = CentredPosition(measure, area);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    FitToWorkArea(window);
}

void FitToWorkArea(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    // A maximised window that does not fit is restored and measured once more; the
    // second round never asks again, so a window that stays maximised cannot loop.
    for (int round = 0; round < 2; ++round) {
        const WindowMeasure measure = Measure(window);
        const FitResult fit = FitPosition(measure, NearestWorkArea(window), round == 0 && IsZoomed(window));
        if (fit.restoreAndRetry) {
            ShowWindow(window, SW_RESTORE);
            continue;
        }
        SetWindowPos(window, HWND_TOP, fit.position.x, fit.position.y, measure.width, measure.height,
                     SWP_SHOWWINDOW);
        return;
    }
}

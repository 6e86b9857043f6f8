/*
 * Works out window positions by arithmetic on rectangles, without asking the system. MeasureWindow
 * splits a window into its client area and four frame widths. CentredPosition then centres the
 * client area, not the whole window, over a work area or an anchor's client area, while
 * FitPosition brings a window into the work area one axis at a time.
 */
#include "win32/placement.h"

// Both rectangles must use the same coordinates, since the frame widths are differences between
// them.
WindowMeasure MeasureWindow(const Rect32& window, const Rect32& client) {
    WindowMeasure m{};
    m.window = window;
    m.clientWidth = client.right - client.left;
    m.clientHeight = client.bottom - client.top;
    m.leftFrame = client.left - window.left;
    m.topFrame = client.top - window.top;
    m.rightFrame = window.right - client.right;
    m.bottomFrame = window.bottom - client.bottom;
    m.width = m.leftFrame + m.clientWidth + m.rightFrame;
    m.height = m.topFrame + m.clientHeight + m.bottomFrame;
    return m;
}

CentringArea WorkAreaCentringArea(const Rect32& workArea) {
    return {workArea.left, workArea.top, workArea.right - workArea.left, workArea.bottom - workArea.top, 0, 0};
}

CentringArea AnchorCentringArea(const WindowMeasure& anchor) {
    return {anchor.window.left, anchor.window.top, anchor.clientWidth, anchor.clientHeight, anchor.leftFrame,
            anchor.topFrame};
}

// For a work area 1920 wide starting at 0, a client 801 wide with a left frame of 8 gets x = 960 -
// 400 - 8 = 552.
Position CentredPosition(const WindowMeasure& w, const CentringArea& a) {
    // Integer division truncates toward zero, which is the rounding wanted here.
    return {a.x + a.leftFrame + a.width / 2 - w.clientWidth / 2 - w.leftFrame,
            a.y + a.topFrame + a.height / 2 - w.clientHeight / 2 - w.topFrame};
}

namespace {

// One axis of the fit: start of the window, its extent, its leading frame, the work span.
int32_t FitAxis(int32_t start, int32_t extent, int32_t leadingFrame, int32_t workStart, int32_t workEnd) {
    if (extent > workEnd - workStart) return workStart - leadingFrame;  // client at the edge, frame outside
    if (start < workStart) return workStart;
    // The window fits by now, so at most one edge sticks out: start 1500 and extent 600 against an
    // end of 1920 give 1320.
    if (start + extent > workEnd) return workEnd - extent;
    return start;
}

}  // namespace

FitResult FitPosition(const WindowMeasure& w, const Rect32& work, bool maximised) {
    const bool tooWide = w.width > work.right - work.left;
    const bool tooHigh = w.height > work.bottom - work.top;
    // Too large on one axis is enough to leave a maximised window where it is.
    if (maximised && (tooWide || tooHigh)) return {true, {w.window.left, w.window.top}};
    return {false,
            {FitAxis(w.window.left, w.width, w.leftFrame, work.left, work.right),
             FitAxis(w.window.top, w.height, w.topFrame, work.top, work.bottom)}};
}

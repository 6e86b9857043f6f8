// Where a dialog goes on its monitor: the arithmetic, apart from the window calls.
#pragma once

#include <cstdint>

struct Rect32 {
    int32_t left, top, right, bottom;
};

// A window's size and frame, from its window rectangle and its client rectangle in
// screen coordinates.
struct WindowMeasure {
    Rect32 window;
    int32_t clientWidth, clientHeight;
    int32_t leftFrame, topFrame, rightFrame, bottomFrame;
    int32_t width, height;  // frame + client + frame
};

WindowMeasure MeasureWindow(const Rect32& window, const Rect32& clientOnScreen);

// The area a window is centred on: the anchor's client area, or the work area.
struct CentringArea {
    int32_t x, y;            // left and top of the anchor's window rectangle (or the work area)
    int32_t width, height;   // the anchor's client size (or the work area's size)
    int32_t leftFrame, topFrame;  // the anchor's frame widths (0 for the work area)
};

CentringArea WorkAreaCentringArea(const Rect32& workArea);
CentringArea AnchorCentringArea(const WindowMeasure& anchor);

struct Position {
    int32_t x, y;
};

// Centres the window's client area on the area's; each half rounds toward zero alone.
Position CentredPosition(const WindowMeasure& window, const CentringArea& area);

// Position that keeps the window inside the work area, or a request to restore a
// maximised window that does not fit and measure again.
struct FitResult {
    bool restoreAndRetry;
    Position position;
};

FitResult FitPosition(const WindowMeasure& window, const Rect32& workArea, bool maximised);

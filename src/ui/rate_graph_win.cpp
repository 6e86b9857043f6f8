/*
 * Paints the rate graph with GDI and keeps the two rate readouts up to date. PaintRateGraph wraps
 * the graph history in a view, lets BuildRateGraph work out the picture, draws it and then passes
 * the picture's average and current rates to the readouts. Drawing goes from back to front inside
 * a saved device context. Readout texts depend on the units chosen in appState, and a control is
 * only written when its text differs.
 */
#include "ui/rate_graph_win.h"

#include <cstdint>
#include <cwchar>

#include "core/decimal_text.h"
#include "core/rate_ring.h"
#include "core/run_figures.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "ui/format_scaled_win.h"
#include "ui/rate_graph.h"
#include "ui/window_dpi_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

// The size, terminator included, of both the text made for a rate and the text read back for
// comparison.
constexpr int ReadoutUnits = 64;

constexpr COLORREF MinorGridColour = RGB(0, 0, 128);
constexpr COLORREF MajorGridColour = RGB(0, 0, 200);
constexpr COLORREF AverageColour = RGB(200, 0, 200);
constexpr COLORREF CurrentColour = RGB(200, 0, 0);
constexpr COLORREF CurveColour = RGB(0, 200, 0);
// A warm-up is shown, not measured: grey on a band of its own, under a label.
constexpr COLORREF WarmupCurveColour = RGB(160, 160, 160);
constexpr COLORREF WarmupBandColour = RGB(40, 40, 40);
constexpr COLORREF WarmupLabelColour = RGB(200, 200, 200);
constexpr wchar_t WarmupLabel[] = L"warm-up";

// The rectangle of the hidden graph control, in the window's client coordinates.
GraphRect PlotRectangle(HWND window) {
    RECT control{};
    GetWindowRect(GetDlgItem(window, IDC_GRAPH), &control);
    POINT origin{0, 0};
    // Client point 0,0 in screen coordinates is the offset to take off: a control at screen x 310
    // in a window whose client area starts at 300 lands at 10.
    ClientToScreen(window, &origin);
    return {control.left - origin.x, control.top - origin.y, control.right - origin.x, control.bottom - origin.y};
}

// A grid pen is one device pixel wide at any DPI: width 0 is exactly that.
constexpr int GridPenWidth = 0;

// One pen per element, made, used and given back around it.
class PenScope {
  public:
    // The pen stays selected for the lifetime of the object, so everything drawn in the enclosing
    // scope uses it.
    PenScope(HDC dc, COLORREF colour, int width) : dc_(dc), pen_(CreatePen(PS_SOLID, width, colour)) {
        previous_ = SelectObject(dc_, pen_);
    }
    ~PenScope() {
        // The old pen goes back first, because a GDI object must not be deleted while it is
        // selected into a device context.
        SelectObject(dc_, previous_);
        DeleteObject(pen_);
    }
    // A copy would restore and delete the same pen a second time.
    PenScope(const PenScope&) = delete;
    PenScope& operator=(const PenScope&) = delete;

  private:
    HDC dc_;
    HPEN pen_;
    HGDIOBJ previous_;
};

void DrawGrid(HDC dc, const GraphLines& rows, const GraphLines& columns, const GraphRect& rect, COLORREF colour) {
    PenScope pen(dc, colour, GridPenWidth);
    for (int32_t i = 0; i < rows.count; ++i) {
        MoveToEx(dc, rect.left, rows.positions[i], nullptr);
        // LineTo leaves out its end point, so ending at the outside edge still fills the last
        // column, right - 1.
        LineTo(dc, rect.right, rows.positions[i]);
    }
    for (int32_t i = 0; i < columns.count; ++i) {
        MoveToEx(dc, columns.positions[i], rect.top, nullptr);
        LineTo(dc, columns.positions[i], rect.bottom);
    }
}

void DrawRateLine(HDC dc, int32_t y, const GraphRect& rect, COLORREF colour, int width) {
    PenScope pen(dc, colour, width);
    MoveToEx(dc, rect.left, y, nullptr);
    LineTo(dc, rect.right, y);
}

void DrawWarmupBands(HDC dc, const RateGraphPicture& picture, const GraphRect& rect) {
    if (picture.warmupSpanCount == 0) return;
    HBRUSH band = CreateSolidBrush(WarmupBandColour);
    // The label's background would otherwise paint over the band. The text mode and colour are not
    // put back here; DrawRateGraph's RestoreDC does that.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, WarmupLabelColour);
    for (int32_t i = 0; i < picture.warmupSpanCount; ++i) {
        const GraphSpan& span = picture.warmupSpans[i];
        // A span includes its right column while FillRect leaves out the right edge, hence the 1
        // added.
        const RECT area{span.left, rect.top, span.right + 1, rect.bottom};
        // If the brush could not be made, the labels are still drawn, just without a band behind
        // them.
        if (band) FillRect(dc, &area, band);
        if (span.labelled) TextOutW(dc, span.left + 2, rect.top + 1, WarmupLabel, lstrlenW(WarmupLabel));
    }
    if (band) DeleteObject(band);
}

void DrawCurvePart(HDC dc, const POINT* points, int32_t count, COLORREF colour, int width) {
    PenScope pen(dc, colour, width);
    // From DrawCurve this happens only when the oldest run is a single sample, as any other run
    // also gets the first point of the next.
    if (count == 1) {
        // A line leaves out its last pixel: one sample is a line one pixel long.
        MoveToEx(dc, points[0].x, points[0].y, nullptr);
        LineTo(dc, points[0].x + 1, points[0].y);
    } else {
        Polyline(dc, points, count);
    }
}

// Each run of the test's or a warm-up's samples in its own colour, joined to the next run.
void DrawCurve(HDC dc, const RateGraphPicture& picture, int width) {
    // Copied because Polyline takes POINTs, not the portable GraphPoint. The array has the same
    // bound as the picture's curve, so curveCount always fits.
    POINT points[MaxGraphWidth];
    for (int32_t i = 0; i < picture.curveCount; ++i) points[i] = {picture.curve[i].x, picture.curve[i].y};
    int32_t first = 0;
    while (first < picture.curveCount) {
        const bool warmup = picture.curveWarmup[first];
        int32_t last = first;
        while (last + 1 < picture.curveCount && picture.curveWarmup[last + 1] == warmup) ++last;
        // The run borrows the next run's first point, so no gap shows where the colour changes.
        // With three test samples followed by two of a warm-up, the first pass draws points 0 to 3
        // and the second 3 to 4; the joining piece takes the newer run's colour.
        const int32_t end = last + 1 < picture.curveCount ? last + 1 : last;
        DrawCurvePart(dc, points + first, end - first + 1, warmup ? WarmupCurveColour : CurveColour, width);
        first = last + 1;
    }
}

}  // namespace

void DrawRateGraph(HDC dc, const RateGraphPicture& picture, const GraphRect& rect, uint32_t dpi) {
    const int width = GraphMetricsForDpi(dpi).ratePenWidth;
    const RECT area{rect.left, rect.top, rect.right, rect.bottom};
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The saved state brings back the clipping region, text mode and text colour in one step at
    // the end.
    const int saved = SaveDC(dc);
    // Pens wider than a pixel and a band's label can reach past the plot, so they are cut off at
    // its edges.
    IntersectClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    // The order decides what covers what: bands lie under the grid, major lines cover minor ones,
    // and the curve comes last so that nothing hides it.
    DrawWarmupBands(dc, picture, rect);
    DrawGrid(dc, picture.minorRows, picture.minorColumns, rect, MinorGridColour);
    DrawGrid(dc, picture.majorRows, picture.majorColumns, rect, MajorGridColour);
    if (picture.average != 0) DrawRateLine(dc, picture.averageY, rect, AverageColour, width);
    if (picture.current != 0) DrawRateLine(dc, picture.currentY, rect, CurrentColour, width);
    DrawCurve(dc, picture, width);
    RestoreDC(dc, saved);
}

namespace {

// A paint that brings no new figure (the window uncovered) leaves the readout alone:
// setting it redraws it, which costs far more than the comparison.
void SetReadout(int controlId, const wchar_t* text) {
    HWND readout = GetDlgItem(appState.mainWindow, controlId);
    wchar_t shown[ReadoutUnits] = {};
    // Both the new text and this buffer must fit in ReadoutUnits; a longer text would be read back
    // cut, compare as different and be set again on each paint.
    TextGetWindowText(readout, shown, ReadoutUnits);
    if (wcscmp(shown, text) != 0) TextSendMessage(readout, WM_SETTEXT, text);
}

// The requests per second of the test's newest `slots` slots, as the readouts show them.
void ShowIops(int controlId, size_t slots) {
    const uint64_t iops = NewestSlotsIops(appState.testSlotRequests, appState.testSlotMilliseconds, slots);
    SetReadout(controlId, AsWide(DecimalText(iops).c_str()));
}

}  // namespace

std::wstring ReadoutRateText(uint64_t kilobytesPerSlot) {
    const int64_t bytesPerSecond = static_cast<int64_t>(kilobytesPerSlot) * BytesPerSecondPerKilobytePerSlot;
    wchar_t text[ReadoutUnits] = {};
    // Bits are the byte rate times 8, and the unit letter follows the same flag so that number and
    // letter agree.
    FormatScaled(appState.unitBits ? bytesPerSecond * 8 : bytesPerSecond, text, ReadoutUnits,
                 appState.unitBits ? L"b" : L"B");
    return text;
}

void ShowRate(int controlId, uint64_t kilobytesPerSlot) { SetReadout(controlId, ReadoutRateText(kilobytesPerSlot).c_str()); }

void ShowCurrentReadout(uint64_t kilobytesPerSlot) {
    // With IOPS chosen the rate passed in is ignored and the figure comes from appState's slot
    // lists.
    if (appState.unitIops) {
        ShowIops(IDC_CURRENT_RATE, 1);
    } else {
        ShowRate(IDC_CURRENT_RATE, kilobytesPerSlot);
    }
}

void ShowAverageReadout(uint64_t kilobytesPerSlot) {
    if (appState.unitIops) {
        // SIZE_MAX is more slots than any list can hold, so the mean covers the whole test.
        ShowIops(IDC_AVERAGE_RATE, SIZE_MAX);
    } else {
        ShowRate(IDC_AVERAGE_RATE, kilobytesPerSlot);
    }
}

void PaintRateGraph(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint marks the area as painted. Without it, and the EndPaint that must match it,
    // Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window, &paint);
    const GraphRect rect = PlotRectangle(window);
    // The view copies no samples; it points into graphHistory, whose arrays must outlive this
    // paint.
    const RateRingView ring{graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex,
                            graphHistory.sampleCount, graphHistory.testSampleCount, graphHistory.warmup};
    const uint32_t dpi = WindowDpi(window);
    RateGraphPicture picture;
    BuildRateGraph(ring, rect, dpi, picture);
    // Without a device context only the drawing is skipped; the readouts below still get their new
    // figures.
    if (dc) DrawRateGraph(dc, picture, rect, dpi);
    ShowAverageReadout(picture.average);
    ShowCurrentReadout(picture.current);
    EndPaint(window, &paint);
}

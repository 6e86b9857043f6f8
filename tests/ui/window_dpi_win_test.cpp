// The program at another DPI: the main window laid out again when its DPI changes, and
// the graph drawn at device pixels at every DPI.
#include "ui/window_dpi_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/rate_ring.h"
#include "resources/resource_ids.h"
#include "ui/dpi_scale.h"
#include "ui/main_dialog_win.h"
#include "ui/rate_graph.h"
#include "ui/rate_graph_win.h"

namespace {

// Only the change of DPI goes to the program's dialog procedure: its start-up would scan drives.
INT_PTR CALLBACK DpiOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DPICHANGED) return MainDlgProc(window, message, wParam, lParam);
    return message == WM_INITDIALOG;
}

struct Layout {
    RECT window;
    std::vector<RECT> controls;  // in the client area
    std::vector<LONG> fontHeights;
};

Layout LayoutOf(HWND dialog) {
    Layout layout{};
    GetWindowRect(dialog, &layout.window);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
        layout.controls.push_back(r);
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), sizeof font, &font);
        layout.fontHeights.push_back(font.lfHeight);
    }
    return layout;
}

void ChangeDpi(HWND dialog, uint32_t dpi, const RECT& suggested) {
    SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

RECT Scaled(const RECT& r, uint32_t dpi, uint32_t from) {
    return {r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, from), r.top + MulDiv(r.bottom - r.top, dpi, from)};
}

class MainWindowDpi : public testing::Test {
  protected:
    void SetUp() override {
        window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, DpiOnlyProc, 0);
        ASSERT_NE(window_, nullptr);
        dpi_ = WindowDpi(window_);
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }
    HWND window_ = nullptr;
    uint32_t dpi_ = 0;
};

TEST_F(MainWindowDpi, TheWindowKnowsTheSystemsDpi) {
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(dpi_, static_cast<uint32_t>(GetDeviceCaps(screen, LOGPIXELSX)));
    ReleaseDC(nullptr, screen);
}

TEST_F(MainWindowDpi, HalfAsManyDotsAgainMakeEveryControlAndFontHalfAsLargeAgain) {
    const Layout before = LayoutOf(window_);
    const uint32_t larger = dpi_ * 3 / 2;
    const RECT suggested = Scaled(before.window, larger, dpi_);
    ChangeDpi(window_, larger, suggested);
    const Layout after = LayoutOf(window_);

    EXPECT_EQ(after.window.left, suggested.left);
    EXPECT_EQ(after.window.right, suggested.right);
    EXPECT_EQ(after.window.bottom, suggested.bottom);
    ASSERT_EQ(after.controls.size(), before.controls.size());
    for (size_t i = 0; i < before.controls.size(); ++i) {
        SCOPED_TRACE(i);
        // A font's letters do not grow exactly with the DPI: each edge lies within 4 % and
        // 2 px of 1.5 times where it was.
        const RECT& b = before.controls[i];
        const RECT& a = after.controls[i];
        const LONG edges[][2] = {{b.left, a.left}, {b.top, a.top}, {b.right, a.right}, {b.bottom, a.bottom}};
        for (const auto& edge : edges) {
            const double expected = edge[0] * 1.5;
            EXPECT_NEAR(edge[1], expected, 2 + expected * 0.04) << "edge " << edge[0];
        }
        EXPECT_EQ(after.fontHeights[i], FontHeightForDpi(8, larger));
    }
    // The graph is drawn in its control's new rectangle.
    RECT graph{};
    GetWindowRect(GetDlgItem(window_, IDC_GRAPH), &graph);
    EXPECT_NEAR(graph.right - graph.left, MulDiv(before.controls[0].right - before.controls[0].left, 3, 2), 12);
}

TEST_F(MainWindowDpi, BackAtTheFirstDpiEveryControlIsWhereTheDialogManagerPutItToThePixel) {
    const Layout first = LayoutOf(window_);
    const uint32_t dpis[] = {dpi_ * 3 / 2, dpi_ * 2, dpi_ * 5 / 4, dpi_};
    for (uint32_t dpi : dpis) ChangeDpi(window_, dpi, Scaled(first.window, dpi, dpi_));
    const Layout last = LayoutOf(window_);
    ASSERT_EQ(last.controls.size(), first.controls.size());
    for (size_t i = 0; i < first.controls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(last.controls[i].left, first.controls[i].left);
        EXPECT_EQ(last.controls[i].top, first.controls[i].top);
        EXPECT_EQ(last.controls[i].right, first.controls[i].right);
        // A combo box's height is its field's, which it works out from its font.
        EXPECT_EQ(last.controls[i].bottom, first.controls[i].bottom);
        EXPECT_EQ(last.fontHeights[i], first.fontHeights[i]);
    }
    EXPECT_EQ(last.window.right - last.window.left, first.window.right - first.window.left);
}

bool Holds(const GraphLines& lines, int32_t position) {
    for (int32_t i = 0; i < lines.count; ++i) {
        if (lines.positions[i] == position) return true;
    }
    return false;
}

// The graph drawn into a bitmap of its own at a DPI, read back pixel by pixel.
class GraphBitmap {
  public:
    GraphBitmap(int32_t width, int32_t height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
    }
    ~GraphBitmap() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    GraphBitmap(const GraphBitmap&) = delete;
    GraphBitmap& operator=(const GraphBitmap&) = delete;

    HDC dc() const { return dc_; }
    COLORREF At(int32_t x, int32_t y) const {
        GdiFlush();
        const uint32_t bgr = bits_[static_cast<size_t>(y) * width_ + x];
        return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
    }
    // How many pixels of `colour` run through (x, y) along a column or a row.
    int32_t RunAcross(int32_t x, int32_t y, COLORREF colour, bool vertical) const {
        if (At(x, y) != colour) return 0;
        int32_t run = 1;
        for (int32_t step : {-1, 1}) {
            for (int32_t n = 1;; ++n) {
                const int32_t px = vertical ? x : x + step * n;
                const int32_t py = vertical ? y + step * n : y;
                if (px < 0 || py < 0 || px >= width_ || py >= height_ || At(px, py) != colour) break;
                ++run;
            }
        }
        return run;
    }

  private:
    int32_t width_;
    int32_t height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    uint32_t* bits_ = nullptr;
};

TEST(RateGraphAtDpi, GridLinesAreOneDevicePixelAndTheCurveAsWideAsOnePixelAt96) {
    constexpr COLORREF MinorGrid = RGB(0, 0, 128);
    constexpr COLORREF CurrentLine = RGB(200, 0, 0);  // over the average line: the rate is level
    constexpr COLORREF Curve = RGB(0, 200, 0);
    struct Case {
        uint32_t dpi;
        int32_t lineWidth;  // of the curve and the rate lines
        int32_t columnSpacing;
    };
    const Case cases[] = {{96, 1, 10}, {120, 1, 13}, {144, 2, 15}, {192, 2, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        // The graph control's size at this DPI: 250 × 104 dialog units, about 375 × 169 px at 96.
        const GraphRect rect{0, 0, ScaleToDpi(375, c.dpi), ScaleToDpi(169, c.dpi)};
        std::vector<uint32_t> slots(static_cast<size_t>(rect.right), 0);
        int32_t writeIndex = 0;
        uint32_t graphCount = 0;
        uint32_t testCount = 0;
        // A level rate: the curve is flat, on the average line, over the newest 40 columns.
        for (int n = 0; n < 40; ++n) {
            AddRateSample(slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, graphCount, testCount, 3000);
        }
        const RateRingView ring{slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, graphCount, testCount};
        auto picture = std::make_unique<RateGraphPicture>();
        BuildRateGraph(ring, rect, c.dpi, *picture);
        GraphBitmap bitmap(rect.right, rect.bottom);
        DrawRateGraph(bitmap.dc(), *picture, rect, c.dpi);

        // A minor column away from the rows, the rate line and the curve.
        int32_t quietRow = rect.bottom - 2;
        while (quietRow > 0 && (Holds(picture->minorRows, quietRow) || Holds(picture->majorRows, quietRow) ||
                                std::abs(quietRow - picture->averageY) < 4)) {
            --quietRow;
        }
        int32_t column = picture->minorColumns.positions[picture->minorColumns.count / 2];
        while (Holds(picture->majorColumns, column)) column -= c.columnSpacing;
        EXPECT_EQ(bitmap.RunAcross(column, quietRow, MinorGrid, false), 1) << "column " << column;
        EXPECT_EQ(picture->minorColumns.positions[0] - picture->minorColumns.positions[1], c.columnSpacing);
        // A minor row between two columns.
        const int32_t between = column - 3;
        for (int32_t i = 0; i < picture->minorRows.count; ++i) {
            const int32_t y = picture->minorRows.positions[i];
            if (std::abs(y - picture->averageY) < 4 || Holds(picture->majorRows, y)) continue;
            EXPECT_EQ(bitmap.RunAcross(between, y, MinorGrid, true), 1) << "row " << y;
        }
        EXPECT_EQ(bitmap.RunAcross(rect.left + 2, picture->currentY, CurrentLine, true), c.lineWidth);
        EXPECT_EQ(bitmap.RunAcross(rect.right - 20, picture->averageY, Curve, true), c.lineWidth);
    }
}

}  // namespace

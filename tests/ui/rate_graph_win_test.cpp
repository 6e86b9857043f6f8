// The rate graph as the main window paints it: the window's own dialog template, its
// WM_PAINT handled by the main dialog procedure, the pixels read back with BitBlt and
// compared with the rows and columns the graph's logic gives for the same ring.
#include "ui/rate_graph_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/rate_ring.h"
#include "ui/window_dpi_win.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "ui/main_dialog_win.h"
#include "ui/rate_graph.h"

namespace {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF MinorGrid = RGB(0, 0, 128);
constexpr COLORREF MajorGrid = RGB(0, 0, 200);
constexpr COLORREF AverageLine = RGB(200, 0, 200);
constexpr COLORREF CurrentLine = RGB(200, 0, 0);
constexpr COLORREF Curve = RGB(0, 200, 0);

// Only the paint goes to the program's dialog procedure: its start-up would scan drives.
INT_PTR CALLBACK PaintOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) return MainDlgProc(window, message, wParam, lParam);
    return message == WM_INITDIALOG;
}

// The client area as it is on the screen.
class Capture {
  public:
    explicit Capture(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        width_ = client.right;
        height_ = client.bottom;
        RECT frame{};
        GetWindowRect(window, &frame);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        pixels_.assign(static_cast<size_t>(width_) * height_, 0);

        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC windowDc = GetWindowDC(window);
        HDC memoryDc = CreateCompatibleDC(windowDc);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = SelectObject(memoryDc, bitmap);
        BitBlt(memoryDc, 0, 0, width_, height_, windowDc, origin.x - frame.left, origin.y - frame.top, SRCCOPY);
        GdiFlush();
        memcpy(pixels_.data(), bits, pixels_.size() * sizeof(uint32_t));
        SelectObject(memoryDc, previous);
        DeleteObject(bitmap);
        DeleteDC(memoryDc);
        ReleaseDC(window, windowDc);
    }

    COLORREF At(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
        const uint32_t bgr = pixels_[static_cast<size_t>(y) * width_ + x];
        return RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF);
    }

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;
};

std::string Colour(COLORREF colour) {
    char text[32];
    snprintf(text, sizeof text, "RGB(%u,%u,%u)", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

bool Holds(const GraphLines& lines, int32_t position) {
    return std::find(lines.positions, lines.positions + lines.count, position) != lines.positions + lines.count;
}

// What the grid leaves at a pixel no rate line or curve covers; the major grid is drawn
// over the minor one.
COLORREF GridOrBlack(const RateGraphPicture& picture, int32_t x, int32_t y) {
    if (Holds(picture.majorColumns, x) || Holds(picture.majorRows, y)) return MajorGrid;
    if (Holds(picture.minorColumns, x) || Holds(picture.minorRows, y)) return MinorGrid;
    return Black;
}

// The main window's template with the program's paint, its ring set up as the window
// sets it up, and appState given back afterwards.
class RateGraphWindow : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::make_unique<Saved>(Saved{appState.mainWindow, graphHistory.samples, graphHistory.capacity,
                                               graphHistory.writeIndex, graphHistory.sampleCount,
                                               graphHistory.testSampleCount, appState.unitBits, appState.unitBase});
        window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, PaintOnlyProc, 0);
        ASSERT_NE(window_, nullptr);
        RECT control{};
        GetWindowRect(GetDlgItem(window_, IDC_GRAPH), &control);
        MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&control), 2);
        rect_ = {control.left, control.top, control.right, control.bottom};
        ASSERT_GT(rect_.right - rect_.left, 100);
        ASSERT_GT(rect_.bottom - rect_.top, 100);

        ring_.assign(static_cast<size_t>(rect_.right - rect_.left), 0);
        appState.mainWindow = window_;
        graphHistory.samples = ring_.data();
        graphHistory.capacity = static_cast<uint32_t>(ring_.size());
        graphHistory.writeIndex = 0;
        graphHistory.sampleCount = 0;
        graphHistory.testSampleCount = 0;
        appState.unitBits = 0;
        appState.unitBase = 1024;
    }

    void TearDown() override {
        if (window_) DestroyWindow(window_);
        appState.mainWindow = saved_->mainWindow;
        graphHistory.samples = saved_->graphSamples;
        graphHistory.capacity = saved_->graphCapacity;
        graphHistory.writeIndex = saved_->graphWriteIndex;
        graphHistory.sampleCount = saved_->graphSampleCount;
        graphHistory.testSampleCount = saved_->testSampleCount;
        appState.unitBits = saved_->unitBits;
        appState.unitBase = saved_->unitBase;
    }

    void Add(uint32_t kilobytes, int times = 1) {
        for (int n = 0; n < times; ++n) {
            AddRateSample(graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex,
                          graphHistory.sampleCount, graphHistory.testSampleCount, kilobytes);
        }
    }

    // As a sample arriving does it: invalidate, and the paint follows.
    void Repaint() {
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
    }

    std::unique_ptr<RateGraphPicture> Expected() const {
        auto picture = std::make_unique<RateGraphPicture>();
        const RateRingView ring{graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex,
                                graphHistory.sampleCount, graphHistory.testSampleCount};
        BuildRateGraph(ring, rect_, WindowDpi(window_), *picture);
        return picture;
    }

    // A row on no horizontal line of `picture`, nor next to its rate lines.
    int32_t QuietRow(const RateGraphPicture& picture) const {
        for (int32_t y = rect_.bottom - 2; y > rect_.top; --y) {
            if (!Holds(picture.minorRows, y) && !Holds(picture.majorRows, y) && std::abs(y - picture.averageY) > 1 &&
                std::abs(y - picture.currentY) > 1) {
                return y;
            }
        }
        return rect_.top;
    }

    std::wstring Readout(int id) const {
        wchar_t text[64] = {};
        GetWindowTextW(GetDlgItem(window_, id), text, 64);
        return text;
    }

    struct Saved {
        HWND mainWindow;
        uint32_t* graphSamples;
        uint32_t graphCapacity;
        int32_t graphWriteIndex;
        uint32_t graphSampleCount;
        uint32_t testSampleCount;
        uint32_t unitBits;
        uint32_t unitBase;
    };
    std::unique_ptr<Saved> saved_;
    HWND window_ = nullptr;
    GraphRect rect_{};
    std::vector<uint32_t> ring_;
};

#define EXPECT_COLOUR(capture, x, y, colour) \
    EXPECT_EQ(Colour((capture).At((x), (y))), Colour(colour)) << "at " << (x) << "," << (y)

TEST_F(RateGraphWindow, PaintsGridRateLinesAndCurveWhereTheLogicPutsThem) {
    // 40 slots of 3,000 KB and then two of 1,000: average 2,800, current 1,000.
    Add(3000, 40);
    Add(1000, 2);
    Repaint();
    const Capture screen(window_);
    const auto picture = Expected();
    ASSERT_EQ(picture->average, 2800u);
    ASSERT_EQ(picture->current, 1000u);
    ASSERT_GT(picture->minorColumns.count, 4);
    ASSERT_GT(picture->majorColumns.count, 1);
    ASSERT_GT(picture->minorRows.count, 2);

    const int32_t quietRow = QuietRow(*picture);
    const int32_t left = rect_.left;
    // Minor and major columns on the left half, where the curve has not reached yet.
    for (int32_t i = 0; i < picture->minorColumns.count; ++i) {
        const int32_t x = picture->minorColumns.positions[i];
        if (x > rect_.right - 50) continue;
        EXPECT_COLOUR(screen, x, quietRow, Holds(picture->majorColumns, x) ? MajorGrid : MinorGrid);
        EXPECT_COLOUR(screen, x + 1, quietRow, Black);
    }
    // The rows, between two columns.
    int32_t gap = left;
    while (Holds(picture->minorColumns, gap) || Holds(picture->minorColumns, gap + 1)) ++gap;
    for (int32_t i = 0; i < picture->minorRows.count; ++i) {
        const int32_t y = picture->minorRows.positions[i];
        if (y == picture->averageY || y == picture->currentY) continue;
        EXPECT_COLOUR(screen, gap, y, Holds(picture->majorRows, y) ? MajorGrid : MinorGrid);
    }
    // The rate lines cross the grid; the curve lies over everything.
    EXPECT_COLOUR(screen, left, picture->averageY, AverageLine);
    EXPECT_COLOUR(screen, rect_.right - 100, picture->averageY, AverageLine);
    EXPECT_COLOUR(screen, left, picture->currentY, CurrentLine);
    EXPECT_COLOUR(screen, rect_.right - 100, picture->currentY, CurrentLine);
    EXPECT_COLOUR(screen, rect_.right - 1, picture->curve[0].y, Curve);  // the newest sample
    EXPECT_COLOUR(screen, rect_.right - 2, picture->curve[1].y, Curve);
    EXPECT_COLOUR(screen, rect_.right - 20, picture->curve[19].y, Curve);
    EXPECT_COLOUR(screen, rect_.right - 40, picture->curve[39].y, Curve);
    const int32_t beyond = rect_.right - 44;  // left of the oldest sample
    EXPECT_COLOUR(screen, beyond, picture->curve[39].y, GridOrBlack(*picture, beyond, picture->curve[39].y));
    EXPECT_COLOUR(screen, gap, quietRow, Black);
    // Nothing outside the rectangle.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_COLOUR(screen, rect_.right, picture->averageY, face);
    EXPECT_COLOUR(screen, left - 1, picture->currentY, face);
    EXPECT_COLOUR(screen, gap, rect_.top - 1, face);
    EXPECT_COLOUR(screen, gap, rect_.bottom, face);

    // The readouts come from the same samples: KB per 500 ms as bytes per second.
    EXPECT_EQ(Readout(IDC_AVERAGE_RATE), L"5.5 MB");  // 2,800 × 2,048 = 5,734,400 B/s
    EXPECT_EQ(Readout(IDC_CURRENT_RATE), L"2.0 MB");  // 2,048,000 B/s
}

TEST_F(RateGraphWindow, GridScrollsWithEachSample) {
    Add(500, 10);
    Repaint();
    const auto before = Expected();
    Add(500, 3);
    Repaint();
    const Capture screen(window_);
    const auto after = Expected();
    const int32_t row = QuietRow(*after);
    const int32_t x = after->minorColumns.positions[2];
    ASSERT_EQ(x, before->minorColumns.positions[2] - 3);  // three columns further left
    EXPECT_COLOUR(screen, x, row, MinorGrid);
    EXPECT_COLOUR(screen, x + 3, row, Black);  // where it was before
}

TEST_F(RateGraphWindow, NewTestClearsTheReadoutsAndRateLinesButKeepsTheCurve) {
    Add(2000, 30);
    Repaint();
    const auto running = Expected();
    EXPECT_EQ(Readout(IDC_AVERAGE_RATE), L"3.9 MB");  // 4,096,000 B/s
    graphHistory.testSampleCount = 0;
    Repaint();
    const Capture screen(window_);
    EXPECT_EQ(Readout(IDC_AVERAGE_RATE), L"0.0 B");
    EXPECT_EQ(Readout(IDC_CURRENT_RATE), L"0.0 B");
    // No magenta or red line is left where the curve does not reach.
    const int32_t x = rect_.left + 1;
    EXPECT_COLOUR(screen, x, running->averageY, GridOrBlack(*running, x, running->averageY));
    EXPECT_COLOUR(screen, rect_.right - 1, running->curve[0].y, Curve);
}

TEST_F(RateGraphWindow, EmptyRingPaintsTheGridOnly) {
    Repaint();
    const Capture screen(window_);
    const auto picture = Expected();
    EXPECT_EQ(picture->curveCount, 0);
    // The right-most column is both minor and major while the ring stands at 0.
    EXPECT_COLOUR(screen, picture->minorColumns.positions[0], QuietRow(*picture), MajorGrid);
    EXPECT_COLOUR(screen, rect_.right - 2, rect_.bottom - 2, Black);
    EXPECT_EQ(Readout(IDC_CURRENT_RATE), L"0.0 B");
}

TEST_F(RateGraphWindow, OneSampleIsOnePixelOnTheRightEdge) {
    Add(6000);
    Repaint();
    const Capture screen(window_);
    const auto picture = Expected();
    ASSERT_EQ(picture->curveCount, 1);
    const int32_t y = picture->curve[0].y;
    EXPECT_COLOUR(screen, rect_.right - 1, y, Curve);
    EXPECT_COLOUR(screen, rect_.right - 2, y, CurrentLine);  // the lines of that one sample, not the curve
    EXPECT_EQ(picture->averageY, y);
}

TEST_F(RateGraphWindow, ReadoutsFollowTheWindowsUnits) {
    struct Case {
        uint64_t kilobytesPerSlot;
        uint32_t bits;
        uint32_t base;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 0, 1024, L"0.0 B"},
        {1, 0, 1024, L"2.0 KB"},         // 2,048 B/s
        {1, 1, 1024, L"16.0 Kb"},        // 16,384 b/s
        {500, 1, 1000, L"8.2 mb"},       // 8,192,000 b/s
        {4000000000, 0, 1024, L"7.5 TB"},  // 8,192,000,000,000 B/s
    };
    for (const Case& c : cases) {
        appState.unitBits = c.bits;
        appState.unitBase = c.base;
        ShowRate(IDC_AVERAGE_RATE, c.kilobytesPerSlot);
        EXPECT_EQ(Readout(IDC_AVERAGE_RATE), c.text)
            << c.kilobytesPerSlot << " KB, bits " << c.bits << ", base " << c.base;
    }
}

}  // namespace

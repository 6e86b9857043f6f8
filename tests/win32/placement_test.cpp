/*
 * Checks the placement arithmetic on plain numbers, without a real window. Framed builds a window
 * and its client rectangle, and MeasureWindow turns the pair into sizes and frame widths.
 * CentredPosition takes that measure with a centring area made from a work area or from an anchor
 * window, while FitPosition takes it with the work area itself. The results are positions of the
 * window's outer corner although the client area is what gets centred, so the left frame and the
 * caption are subtracted.
 */
#include "win32/placement.h"

#include <gtest/gtest.h>

namespace {

// A window with a 3-pixel frame on three sides and a 23-pixel caption on top.
WindowMeasure Framed(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) {
    // Framed(10, 20, 400, 300) gives the client {13, 43, 413, 343} and the window {10, 20, 416,
    // 346}, which is 406 by 326 outside.
    const Rect32 client{left + 3, top + 23, left + 3 + clientWidth, top + 23 + clientHeight};
    const Rect32 window{left, top, client.right + 3, client.bottom + 3};
    return MeasureWindow(window, client);
}

TEST(Placement, MeasuresFramesAndSizes) {
    const WindowMeasure m = Framed(10, 20, 400, 300);
    EXPECT_EQ(m.clientWidth, 400);
    EXPECT_EQ(m.clientHeight, 300);
    EXPECT_EQ(m.leftFrame, 3);
    EXPECT_EQ(m.topFrame, 23);
    EXPECT_EQ(m.rightFrame, 3);
    EXPECT_EQ(m.bottomFrame, 3);
    EXPECT_EQ(m.width, 406);
    EXPECT_EQ(m.height, 326);
}

// The sizes are those of the client area, while x and y are the expected outer corner of the
// window.
struct CentreCase {
    const char* name;
    Rect32 workArea;
    int32_t clientWidth, clientHeight;
    int32_t x, y;
};

class CentreOnWorkArea : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentreOnWorkArea, CentresTheClientArea) {
    const CentreCase& c = GetParam();
    const Position p = CentredPosition(Framed(0, 0, c.clientWidth, c.clientHeight), WorkAreaCentringArea(c.workArea));
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
}

// The offset case adds the area's origin: 100 + 512 - 200 - 3 = 409 and 50 + 369 - 150 - 23 = 246.
// In the last case 150 - 200 - 3 = -53 and 100 - 150 - 23 = -73; centring alone does not pull the
// window back inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, CentreOnWorkArea,
    ::testing::Values(
        // 1024/2 - 400/2 - 3 = 309; 738/2 - 300/2 - 23 = 196
        CentreCase{"even sizes", {0, 0, 1024, 738}, 400, 300, 309, 196},
        // Each half rounds on its own: 1023/2 - 401/2 - 3 = 511 - 200 - 3 = 308.
        CentreCase{"odd work area, odd client", {0, 0, 1023, 737}, 401, 301, 308, 195},
        CentreCase{"odd work area, even client", {0, 0, 1023, 737}, 400, 300, 308, 195},
        CentreCase{"even work area, odd client", {0, 0, 1024, 738}, 401, 301, 309, 196},
        CentreCase{"offset work area", {100, 50, 1124, 788}, 400, 300, 409, 246},
        // A client larger than the area centres to a negative position.
        CentreCase{"larger than the area", {0, 0, 300, 200}, 401, 301, -53, -73}));

TEST(Placement, HalvesRoundTowardZeroSeparately) {
    // Window and client are the same rectangle, so the frames are zero and only the rounding of
    // the halves shows.
    const WindowMeasure fiveWide = MeasureWindow({0, 0, 5, 5}, {0, 0, 5, 5});
    // 8/2 - 5/2 = 4 - 2 = 2, one pixel right of halving the difference, (8 - 5)/2 = 1.
    EXPECT_EQ(CentredPosition(fiveWide, {0, 0, 8, 8, 0, 0}).x, 2);
    // A larger window in a smaller area: 3/2 - 5/2 = 1 - 2 = -1, where (3 - 5)/2 = -1;
    // in a 2-wide area: 1 - 2 = -1 versus (2 - 5)/2 = -1 (toward zero, not -2).
    EXPECT_EQ(CentredPosition(fiveWide, {0, 0, 2, 2, 0, 0}).x, -1);
}

TEST(Placement, CentresOnTheAnchorsClientArea) {
    const WindowMeasure owner = Framed(100, 100, 600, 400);  // client at 103,123
    const WindowMeasure dialog = Framed(0, 0, 200, 100);
    const Position p = CentredPosition(dialog, AnchorCentringArea(owner));
    // Client centred on the owner's client: 100 + 3 + 300 - 100 - 3 = 300; 100 + 23 + 200 - 50 - 23 = 250
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 250);
}

// x and y count only when restore is false.
struct FitCase {
    const char* name;
    Rect32 window;  // frames of 3 and 23 as above
    bool maximised;
    bool restore;
    int32_t x, y;
};

class FitInWorkArea : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitInWorkArea, KeepsTheWindowInside) {
    const FitCase& c = GetParam();
    const Rect32 work{0, 0, 1024, 738};
    // Framed wants a client size, so the frames come off the outer rectangle first: 3 + 3 across
    // and 23 + 3 down. {100, 100, 500, 400} becomes a client of 394 by 274.
    const WindowMeasure m = Framed(c.window.left, c.window.top, c.window.right - c.window.left - 6,
                                   c.window.bottom - c.window.top - 26);
    const FitResult fit = FitPosition(m, work, c.maximised);
    EXPECT_EQ(fit.restoreAndRetry, c.restore) << c.name;
    // A request to restore the window and try again comes without a position worth comparing, so
    // the zeros in that row are only fillers.
    if (!c.restore) {
        EXPECT_EQ(fit.position.x, c.x) << c.name;
        EXPECT_EQ(fit.position.y, c.y) << c.name;
    }
}

// A window past an edge moves just far enough to touch it: 1024 - 400 = 624 and 738 - 300 = 438. A
// width of exactly 1024 still counts as fitting and lands at 0, but 1100 does not, and then the
// client's edge goes to 0 and the window's to -3. Each axis is decided on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitInWorkArea,
    ::testing::Values(FitCase{"inside stays", {100, 100, 500, 400}, false, false, 100, 100},
                      FitCase{"left of the area", {-50, 100, 350, 400}, false, false, 0, 100},
                      FitCase{"above the area", {100, -10, 500, 290}, false, false, 100, 0},
                      FitCase{"past the right edge", {900, 100, 1300, 400}, false, false, 624, 100},
                      FitCase{"past the bottom edge", {100, 600, 500, 900}, false, false, 100, 438},
                      FitCase{"exactly as wide fits", {10, 10, 1034, 300}, false, false, 0, 10},
                      // Wider than the area: the client starts at the left edge, frame outside.
                      FitCase{"wider than the area", {10, 10, 1110, 300}, false, false, -3, 10},
                      FitCase{"higher than the area", {10, 10, 300, 800}, false, false, 10, -23},
                      FitCase{"maximised and too big", {-3, -3, 1110, 800}, true, true, 0, 0},
                      FitCase{"maximised but fitting", {0, 0, 1024, 738}, true, false, 0, 0}));

}  // namespace

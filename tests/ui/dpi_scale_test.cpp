/*
 * Checks the arithmetic that sizes dialogs for a given DPI, with plain numbers and no window. The
 * four functions tested go from pixels to scaled pixels, from points to a font height, from
 * measured letters to base units, and from dialog units to a pixel rectangle. The comments in the
 * tables give the exact value before rounding.
 */
#include "ui/dpi_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(DpiScale, PixelsScaleToTheNearestPixelHalvesAwayFromZero) {
    struct Case {
        int32_t pixels;
        uint32_t dpi;
        int32_t scaled;
    };
    // The result is pixels * dpi / 96. In the last case the product is 192,000,000,000, far beyond
    // 32 bits, though the result fits.
    const Case cases[] = {
        {1, 96, 1},     {1, 120, 1},    // 1.25
        {1, 144, 2},    // 1.5 rounds up
        {1, 192, 2},    {3, 144, 5},    // 4.5
        {10, 120, 13},  // 12.5
        {50, 168, 88},  // 87.5
        {-3, 144, -5},  // the same away from zero below it
        {7, 0, 7},      // an unknown DPI is 96
        {0, 288, 0},
        {2000000000, 96, 2000000000},  // the product is taken in 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleToDpi(c.pixels, c.dpi), c.scaled) << c.pixels << " px at " << c.dpi;
}

TEST(DpiScale, FontHeightIsTheCharacterHeightOfThePointsAtTheDpi) {
    struct Case {
        int32_t points;
        uint32_t dpi;
        int32_t height;
    };
    // A point is 1/72 inch, so 8 points at 96 DPI are 8 * 96 / 72 = 10.67, rounded to 11. The sign
    // is negative because GDI reads a negative height as character height and a positive one as
    // cell height.
    const Case cases[] = {
        {8, 96, -11},   // 10.67
        {8, 120, -13},  // 13.33
        {8, 144, -16},
        {8, 192, -21},  // 21.33
        {9, 96, -12},
        {8, 0, -11},
    };
    for (const Case& c : cases) EXPECT_EQ(FontHeightForDpi(c.points, c.dpi), c.height) << c.points << " pt at " << c.dpi;
}

TEST(DpiScale, BaseUnitsAreTheRoundedMeanLetterWidthAndTheFontHeight) {
    struct Case {
        int32_t alphabetWidth;
        int32_t fontHeight;
        DialogBaseUnits units;
    };
    // The width is that of all 52 letters, upper and lower case, so 286 / 52 = 5.5 becomes 6. The
    // font height is passed on unchanged.
    const Case cases[] = {
        {286, 13, {6, 13}},  // 5.5 a letter rounds up
        {285, 13, {5, 13}},  // 5.48 rounds down
        {312, 13, {6, 13}},
        {442, 19, {9, 19}},  // 8.5
        {0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const DialogBaseUnits units = BaseUnitsFromAlphabet(c.alphabetWidth, c.fontHeight);
        EXPECT_EQ(units.x, c.units.x) << c.alphabetWidth;
        EXPECT_EQ(units.y, c.units.y) << c.fontHeight;
    }
}

TEST(DpiScale, DialogUnitsBecomePixelsEdgeAndSizeEachRounded) {
    struct Case {
        int32_t x, y, cx, cy;
        DialogBaseUnits units;
        DialogRect pixels;
    };
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height: 250 * 6 / 4 = 375 and 104 * 13 / 8 = 169. In the last case position and size
    // are both 1.5 and round to 2, so the right edge is 4; rounding the edge itself, 2 * 6 / 4,
    // would give 3.
    const Case cases[] = {
        {7, 7, 250, 104, {6, 13}, {11, 11, 11 + 375, 11 + 169}},   // 10.5 → 11, 11.375 → 11, 169
        {7, 7, 250, 104, {9, 19}, {16, 17, 16 + 563, 17 + 247}},   // 15.75, 16.625, 562.5, 247
        {1, 119, 36, 8, {6, 13}, {2, 193, 2 + 54, 193 + 13}},      // 1.5 → 2, 193.375
        {0, 0, 0, 0, {6, 13}, {0, 0, 0, 0}},
        // The size is rounded on its own, not as the difference of two rounded edges.
        {1, 1, 1, 1, {6, 12}, {2, 2, 2 + 2, 2 + 2}},
    };
    for (const Case& c : cases) {
        const DialogRect r = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, c.units);
        EXPECT_EQ(r.left, c.pixels.left) << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
        EXPECT_EQ(r.top, c.pixels.top) << c.x << "," << c.y;
        EXPECT_EQ(r.right, c.pixels.right) << c.x << "," << c.y;
        EXPECT_EQ(r.bottom, c.pixels.bottom) << c.x << "," << c.y;
    }
}

}  // namespace

// Sizes in pixels at a monitor's DPI: the arithmetic behind a window that stays crisp and
// keeps its proportions at any scale. Portable; the window calls live in
// ui/window_dpi_win.h.
#pragma once

#include <cstdint>

// The DPI every pixel figure of the program was drawn for.
inline constexpr uint32_t BaseDpi = 96;

// `pixels` at 96 DPI, at `dpi`: rounded to the nearest pixel, halves away from zero. A
// DPI of 0 (not known) counts as 96.
int32_t ScaleToDpi(int32_t pixels, uint32_t dpi);

// The LOGFONT height (negative: the character height) of a font of `points` at `dpi`.
int32_t FontHeightForDpi(int32_t points, uint32_t dpi);

// A dialog's base units: the average character width and the height of its font, in
// pixels, from which dialog units become pixels.
struct DialogBaseUnits {
    int32_t x;
    int32_t y;
};

// The width of the 52 letters A-Z and a-z in the font, and the font's height, give its
// base units as the dialog manager works them out.
DialogBaseUnits BaseUnitsFromAlphabet(int32_t alphabetWidth, int32_t fontHeight);

struct DialogRect {
    int32_t left, top, right, bottom;
};

// A control's rectangle from its template's x, y, cx and cy in dialog units: 4 units to
// the average character width, 8 to the height.
DialogRect DialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy, const DialogBaseUnits& units);

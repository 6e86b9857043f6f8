#include "ui/dpi_scale.h"

namespace {

constexpr int32_t PointsPerInch = 72;
constexpr int32_t LettersInAlphabet = 26;  // of each case
constexpr int32_t DialogUnitsPerCharacterWidth = 4;
constexpr int32_t DialogUnitsPerCharacterHeight = 8;

// value × numerator / denominator, to the nearest integer, halves away from zero, in
// 64 bits so that no product overflows.
int32_t MultiplyDivide(int32_t value, int64_t numerator, int64_t denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    const int64_t rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int32_t>(rounded);
}

}  // namespace

int32_t ScaleToDpi(int32_t pixels, uint32_t dpi) {
    return MultiplyDivide(pixels, dpi == 0 ? BaseDpi : dpi, BaseDpi);
}

int32_t FontHeightForDpi(int32_t points, uint32_t dpi) {
    return -MultiplyDivide(points, dpi == 0 ? BaseDpi : dpi, PointsPerInch);
}

DialogBaseUnits BaseUnitsFromAlphabet(int32_t alphabetWidth, int32_t fontHeight) {
    // The mean width of the 52 letters, rounded to the nearest pixel.
    return {(alphabetWidth / LettersInAlphabet + 1) / 2, fontHeight};
}

DialogRect DialogUnitsToPixels(int32_t x, int32_t y, int32_t cx, int32_t cy, const DialogBaseUnits& units) {
    const int32_t left = MultiplyDivide(x, units.x, DialogUnitsPerCharacterWidth);
    const int32_t top = MultiplyDivide(y, units.y, DialogUnitsPerCharacterHeight);
    const int32_t width = MultiplyDivide(cx, units.x, DialogUnitsPerCharacterWidth);
    const int32_t height = MultiplyDivide(cy, units.y, DialogUnitsPerCharacterHeight);
    return {left, top, left + width, top + height};
}

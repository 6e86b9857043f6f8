#include "ui/duration_text.h"

#include "core/decimal_text.h"
#include "core/parse_decimal.h"
#include "core/run_tables.h"

namespace {

constexpr int64_t MaxDurationSeconds = MaxDurationMs / 1000;

// minutes * 60 + seconds limited to 0..MaxDurationSeconds. Either part may be any 64-bit
// value, so the product is never formed directly: the seconds are split into whole
// minutes and a remainder of 0..59 first, and only a minute count already known to be
// in range is multiplied.
int64_t ClampedTotalSeconds(int64_t minutes, int64_t seconds) {
    int64_t carry = seconds / 60;
    int64_t remainder = seconds % 60;
    if (remainder < 0) {
        remainder += 60;
        --carry;
    }
    if (carry > 0 && minutes > INT64_MAX - carry) return MaxDurationSeconds;
    if (carry < 0 && minutes < INT64_MIN - carry) return 0;
    const int64_t wholeMinutes = minutes + carry;
    if (wholeMinutes < 0) return 0;  // at most -60 + 59
    if (wholeMinutes > MaxDurationSeconds / 60) return MaxDurationSeconds;
    const int64_t total = wholeMinutes * 60 + remainder;
    return total > MaxDurationSeconds ? MaxDurationSeconds : total;
}

// Decimal digits of `value`, padded with zeros to at least `width` digits.
void AppendNumber(std::u16string& text, uint32_t value, int width) {
    char16_t digits[DecimalUnitsMax];
    const size_t minDigits = width < 1 ? 1 : width > 12 ? 12 : static_cast<size_t>(width);
    text.append(digits, WriteDecimal(value, digits, minDigits));
}

std::u16string MinutesAndSeconds(int32_t milliseconds, int width) {
    const uint32_t seconds = milliseconds < 0 ? 0 : static_cast<uint32_t>(milliseconds) / 1000;
    std::u16string text;
    AppendNumber(text, seconds / 60, width);
    text += u':';
    AppendNumber(text, seconds % 60, width);
    return text;
}

}  // namespace

int32_t DurationFromText(const char16_t* text) {
    if (!text) return 0;
    const char16_t* colon = text;
    while (*colon && *colon != u':') ++colon;
    const int64_t seconds = *colon ? ClampedTotalSeconds(ParseDecimal(text), ParseDecimal(colon + 1))
                                   : ClampedTotalSeconds(0, ParseDecimal(text));
    return static_cast<int32_t>(seconds * 1000);
}

std::u16string CountdownText(int32_t milliseconds) { return MinutesAndSeconds(milliseconds, 2); }

std::u16string ScanDoneDurationText(int32_t milliseconds) { return MinutesAndSeconds(milliseconds, 1); }

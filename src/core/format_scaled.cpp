#include "core/format_scaled.h"

#include "core/decimal_text.h"

namespace {

const char16_t binaryPrefixes[] = {u'\0', u'K', u'M', u'G', u'T'};
const char16_t decimalPrefixes[] = {u'\0', u'k', u'm', u'g', u't'};

}  // namespace

void FormatScaled(int64_t value, uint32_t unitBase, char16_t* buffer, size_t capacity, const char16_t* suffix) {
    if (capacity == 0) return;
    const int64_t base = unitBase >= 2 ? unitBase : 1024;  // a zero base would divide by zero

    int steps = 0;
    int64_t bound = base;
    while (value > bound && steps < 4) {
        bound *= base;
        ++steps;
    }
    int64_t divisor = 1;
    for (int i = 0; i < steps; ++i) divisor *= base;

    // Whole part and tenths of the magnitude, rounded half up; taken apart so that no
    // value, however large, overflows on the way.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t d = static_cast<uint64_t>(divisor);
    uint64_t whole = magnitude / d;
    uint64_t tenths = (magnitude % d * 10 + d / 2) / d;
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }

    // Built backwards in a buffer large enough for any value, then copied.
    char16_t text[48];
    size_t at = sizeof(text) / sizeof(text[0]);
    size_t suffixLength = 0;
    while (suffix && suffix[suffixLength] && suffixLength < 8) ++suffixLength;
    for (size_t i = suffixLength; i-- > 0;) text[--at] = suffix[i];
    const char16_t prefix = (base == 1024 ? binaryPrefixes : decimalPrefixes)[steps];
    if (prefix) text[--at] = prefix;
    text[--at] = u' ';
    text[--at] = static_cast<char16_t>(u'0' + tenths);
    text[--at] = u'.';
    char16_t digits[DecimalUnitsMax];
    for (size_t count = WriteDecimal(whole, digits); count > 0;) text[--at] = digits[--count];
    if (value < 0) text[--at] = u'-';

    const size_t length = sizeof(text) / sizeof(text[0]) - at;
    size_t n = 0;
    for (; n < length && n < capacity - 1; ++n) buffer[n] = text[at + n];
    buffer[n] = u'\0';
}

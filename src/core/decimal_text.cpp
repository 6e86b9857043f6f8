/*
 * Turns 64-bit numbers into UTF-16 digits. WriteDecimal and WriteHex both run through WriteDigits,
 * WriteSignedDecimal puts a sign before the magnitude, and the two std::u16string forms fill a
 * stack buffer first and copy out just the units written.
 */
#include "core/decimal_text.h"

namespace {

// Division yields the lowest digit first, so the digits are collected in reverse and copied out
// backwards. The do loop runs once even for zero, which gives "0"; 7 with minDigits 3 gives "007".
size_t WriteDigits(uint64_t value, uint32_t base, char16_t* out, size_t minDigits) {
    char16_t reversed[DecimalUnitsMax];
    size_t count = 0;
    do {
        const uint32_t digit = static_cast<uint32_t>(value % base);
        reversed[count++] = static_cast<char16_t>(digit < 10 ? u'0' + digit : u'a' + (digit - 10));
        value /= base;
    } while (value != 0);
    size_t length = 0;
    for (size_t fill = count; fill < minDigits; ++fill) out[length++] = u'0';
    while (count > 0) out[length++] = reversed[--count];
    return length;
}

}  // namespace

size_t WriteDecimal(uint64_t value, char16_t* out, size_t minDigits) { return WriteDigits(value, 10, out, minDigits); }

size_t WriteSignedDecimal(int64_t value, char16_t* out) {
    if (value >= 0) return WriteDecimal(static_cast<uint64_t>(value), out);
    out[0] = u'-';
    // The magnitude in unsigned arithmetic: negating INT64_MIN as a signed number would overflow.
    return 1 + WriteDecimal(0 - static_cast<uint64_t>(value), out + 1);
}

size_t WriteHex(uint64_t value, char16_t* out, size_t minDigits) { return WriteDigits(value, 16, out, minDigits); }

std::u16string DecimalText(uint64_t value) {
    char16_t digits[DecimalUnitsMax];
    return std::u16string(digits, WriteDecimal(value, digits));
}

std::u16string SignedDecimalText(int64_t value) {
    char16_t digits[DecimalUnitsMax];
    return std::u16string(digits, WriteSignedDecimal(value, digits));
}

// The digits of a number as UTF-16 text: the one place the program turns numbers into
// digits. Portable. The forms that write into a caller's buffer allocate nothing, for
// fixed fields and for the crash filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The most units a 64-bit number takes: 20 decimal digits, or a sign and 19.
inline constexpr size_t DecimalUnitsMax = 20;
inline constexpr size_t HexDigitsMax = 16;

// Writes the decimal digits of `value`, most significant first, zero-filled in front to
// at least `minDigits` digits, into `out` (room for the larger of minDigits and
// DecimalUnitsMax units). No terminator; returns the count written.
size_t WriteDecimal(uint64_t value, char16_t* out, size_t minDigits = 1);
// "-" for a negative value, then its digits (room for DecimalUnitsMax units).
size_t WriteSignedDecimal(int64_t value, char16_t* out);
// The same as WriteDecimal in lower-case hexadecimal (room for the larger of minDigits
// and HexDigitsMax units).
size_t WriteHex(uint64_t value, char16_t* out, size_t minDigits = 1);

// "0" for zero; no separators.
std::u16string DecimalText(uint64_t value);
std::u16string SignedDecimalText(int64_t value);

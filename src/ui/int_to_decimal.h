// Decimal text of a signed 32-bit number, written into a fixed field.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest text, "-2147483648", and its terminator.
inline constexpr size_t DecimalUnits = 12;

// Writes `value` into `text` (DecimalUnits units): "-" for a negative value, the digits
// without leading zeros ("0" for zero), then a terminator. Nothing after the terminator
// is written.
void IntToDecimal(int32_t value, char16_t* text);

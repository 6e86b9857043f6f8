// Decimal digits of an unsigned number as UTF-16 text. Portable.
#pragma once

#include <cstdint>
#include <string>

// "0" for zero; no sign, no separators.
std::u16string DecimalText(uint64_t value);

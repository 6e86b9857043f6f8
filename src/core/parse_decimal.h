// Reading decimal numbers from UTF-16 text.
#pragma once

#include <cstdint>

// Skips spaces, then any run of "+" and "-" (each "-" flips the sign, spaces allowed
// between them), then reads decimal digits up to the first other character.
// No digits give 0. Overlong numbers wrap modulo 2^64 instead of overflowing.
int64_t ParseDecimal(const char16_t* text);

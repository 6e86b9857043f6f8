// UTF-8 and UTF-16, for file names and texts that cross from one to the other (Linux
// arguments, JSON, the console). Portable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What stands for a sequence that is not UTF-8, or an unpaired surrogate.
inline constexpr char32_t Replacement = 0xFFFD;

// UTF-8 to UTF-16 and back. A byte sequence that is not UTF-8 (a file name can hold
// any bytes) and an unpaired surrogate each become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// The code point starting at text[i]; moves i past it. Overlong forms, surrogates and
// values past U+10FFFF are not UTF-8: the first byte becomes U+FFFD and decoding goes on
// with the next.
char32_t DecodeUtf8(std::string_view text, size_t& i);
// Appends a code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(char32_t point, std::string& out);

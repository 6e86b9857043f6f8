// UTF-8 and UTF-16, for file names and texts that cross from one to the other (Linux
// arguments, JSON, the console, the result log, the crash log). Portable. One policy
// everywhere: an unpaired surrogate becomes U+FFFD, never bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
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
// Writes a code point (at most U+10FFFF) as UTF-8 into `bytes` (room for 4); returns
// how many it took.
size_t EncodeCodePoint(char32_t point, uint8_t* bytes);

// Why EncodeUtf8 stopped.
enum class Utf8Stop { Done, EndsInHighSurrogate, NoRoom };

// UTF-16 from `source` up to `sourceEnd` as UTF-8 into `destination` up to
// `destinationEnd`, into the caller's buffer and without allocating: the crash filter
// uses it. Both pointers move past what was converted. It stops before a character that
// does not fit whole (NoRoom), and before a high surrogate that ends the source
// (EndsInHighSurrogate): its other half may come with the caller's next piece, or the
// text was cut there. No terminator is written.
Utf8Stop EncodeUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& destination,
                    uint8_t* destinationEnd);

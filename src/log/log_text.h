// One log line from its formatted UTF-16 text to the UTF-8 bytes that go into the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A line is formatted into this many UTF-16 units and encoded into this many bytes,
// the terminator included in both.
inline constexpr size_t LogLineUnits = 1024;
inline constexpr size_t LogLineBytes = 1024;

// Encodes `text` as UTF-8 into `out` (LogLineBytes bytes, always terminated) and returns
// the length without the terminator. An unpaired surrogate becomes U+FFFD, except a high
// surrogate that ends the text: that is half a pair the formatting cut off, and dropped.
// Text that does not fit is cut before the first character that would not fit whole,
// never inside one. A line that ended with CR LF keeps it when cut, and so does one with
// `restoreLineEnd` (its formatting cut the CR LF off), so the line after it still starts
// on a line of its own.
uint32_t EncodeLogLine(std::u16string_view text, bool restoreLineEnd, uint8_t* out);

// Filling a "<token>" of a message template in place, in a fixed-size buffer.
#pragma once

#include <cstddef>

// Replaces the first occurrence of `token` (exact, case-sensitive) in the zero-terminated
// text in `buffer` by `replacement` (null: the token is removed). `capacity` counts the
// buffer's units, the terminator's included; nothing outside them is read or written.
// A result that does not fit is cut at capacity - 1 characters, and the last unit always
// holds a terminator afterwards. False, with the buffer untouched, for a capacity of 0,
// an empty text or token, or a token that does not occur.
bool ReplaceToken(char16_t* buffer, size_t capacity, const char16_t* token, const char16_t* replacement);

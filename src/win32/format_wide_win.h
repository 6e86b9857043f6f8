// Bounded wide formatting with the system's printf rules (%s takes a wide string).
#pragma once

#include <cstddef>

// Writes at most capacity - 1 characters and a terminator, cutting a longer result;
// does nothing for a capacity of 0 or above 2,147,483,647. Returns 0 when the whole
// text fitted, -1 when it was cut or nothing could be written.
int FormatWide(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

#include "win32/format_wide_win.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

int FormatWide(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    if (capacity == 0 || capacity > 2147483647u) return -1;
    va_list args;
    va_start(args, format);
    // The run-time library's own _vsnwprintf: wide %s, and it reports a cut with -1
    // without terminating, so the terminator is always stored here.
    const int written = _vsnwprintf(buffer, capacity - 1, format, args);
    va_end(args);
    if (written < 0 || static_cast<size_t>(written) >= capacity - 1) {
        buffer[capacity - 1] = L'\0';
        return written < 0 || static_cast<size_t>(written) > capacity - 1 ? -1 : 0;
    }
    buffer[written] = L'\0';
    return 0;
}

/*
 * Passes wide buffers on as char16_t; the casts rely on Windows' 16-bit wchar_t.
 */
#include "ui/format_scaled_win.h"

#include "state/app_state_win.h"

void FormatScaled(int64_t value, wchar_t* buffer, size_t capacity, const wchar_t* suffix) {
    FormatScaled(value, appState.unitBase, reinterpret_cast<char16_t*>(buffer), capacity,
                 reinterpret_cast<const char16_t*>(suffix));
}

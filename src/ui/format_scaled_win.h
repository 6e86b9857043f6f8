// FormatScaled with the window's current unit base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/format_scaled.h"

// `value` bytes or bits scaled by appState.unitBase; suffix L"B" or L"b".
void FormatScaled(int64_t value, wchar_t* buffer, size_t capacity, const wchar_t* suffix);

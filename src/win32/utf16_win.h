// UTF-16 text between the portable code (char16_t) and Win32 (wchar_t, which is UTF-16
// on Windows): the same units, only the type differs.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide text is UTF-16");

inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const char16_t* AsPortable(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Copies into a fixed field, cut to its capacity and always terminated.
template <size_t N>
void CopyBounded(wchar_t (&target)[N], std::u16string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    memcpy(target, text.data(), n * sizeof(wchar_t));
    target[n] = L'\0';
}

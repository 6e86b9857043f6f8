// A byte or bit count as the window shows it: one decimal, a prefix letter, a unit.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `value` scaled by powers of `unitBase` (1024: K M G T; 1000: k m g t), rounded
// half up to one decimal, then a blank, the prefix letter and `suffix` ("B" or "b"):
// 1,536 with base 1024 is "1.5 KB". A value up to the base itself stays unprefixed
// (1,024 is "1024.0 B"), and T (t) is the largest prefix. The text is always terminated
// within `capacity` units; one that does not fit is cut at its end.
void FormatScaled(int64_t value, uint32_t unitBase, char16_t* buffer, size_t capacity, const char16_t* suffix);

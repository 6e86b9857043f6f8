// The rate units the units list offers: bytes or bits, counted in 1,024s or 1,000s.
// Portable.
#pragma once

#include <cstdint>

struct UnitChoice {
    const char16_t* label;
    uint32_t bits;  // 1: rates in bits
    uint32_t base;  // 1024 or 1000
};

inline constexpr UnitChoice unitChoices[] = {
    {u"KBytes", 0, 1024},
    {u"kBytes", 0, 1000},
    {u"Kbits", 1, 1024},
    {u"kbits", 1, 1000},
};
inline constexpr int32_t UnitChoiceCount = sizeof(unitChoices) / sizeof(unitChoices[0]);

// The row that shows `bits` and `base`; a base other than 1,024 counts as 1,000.
int32_t UnitChoiceRow(uint32_t bits, uint32_t base);

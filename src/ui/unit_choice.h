// The units the units list offers: rates in bytes or bits, counted in 1,024s or 1,000s, or
// requests per second (IOPS) in the readouts. Portable.
#pragma once

#include <cstdint>

struct UnitChoice {
    const char16_t* label;
    uint32_t bits;  // 1: rates in bits
    uint32_t base;  // 1024 or 1000
    bool iops;      // the readouts show requests per second; sizes and logged rates stay in bytes
};

inline constexpr UnitChoice unitChoices[] = {
    {u"KBytes", 0, 1024, false},
    {u"kBytes", 0, 1000, false},
    {u"Kbits", 1, 1024, false},
    {u"kbits", 1, 1000, false},
    {u"IOPS", 0, 1024, true},
};
inline constexpr int32_t UnitChoiceCount = sizeof(unitChoices) / sizeof(unitChoices[0]);

// The row that shows `bits` and `base`, or IOPS; a base other than 1,024 counts as 1,000.
int32_t UnitChoiceRow(uint32_t bits, uint32_t base, bool iops);

/*
 * Computes the row from the order of unitChoices: bits 1 with base 1000 gives 3.
 */
#include "ui/unit_choice.h"

int32_t UnitChoiceRow(uint32_t bits, uint32_t base, bool iops) {
    if (iops) return UnitChoiceCount - 1;
    return 2 * (bits != 0 ? 1 : 0) + (base != 1024 ? 1 : 0);
}

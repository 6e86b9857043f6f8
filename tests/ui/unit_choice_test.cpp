#include "ui/unit_choice.h"

#include <gtest/gtest.h>

#include <string>

// The row shown for the units the program holds is the row that sets them again, so the
// list and the program never disagree after a round trip.
TEST(UnitChoice, EveryRowSelectsItself) {
    for (int32_t row = 0; row < UnitChoiceCount; ++row) {
        EXPECT_EQ(UnitChoiceRow(unitChoices[row].bits, unitChoices[row].base, unitChoices[row].iops), row) << row;
    }
}

TEST(UnitChoice, AnUnknownBaseShowsAsThousands) {
    EXPECT_EQ(UnitChoiceRow(0, 1024, false), 0);
    EXPECT_EQ(UnitChoiceRow(0, 999, false), 1);
    EXPECT_EQ(UnitChoiceRow(1, 1024, false), 2);
    EXPECT_EQ(UnitChoiceRow(1, 0, false), 3);
}

// IOPS is the last row, whatever the bits and base, which keep sizes in bytes.
TEST(UnitChoice, IopsIsItsOwnRowAndKeepsSizesInBytes) {
    const UnitChoice& iops = unitChoices[UnitChoiceCount - 1];
    EXPECT_EQ(std::u16string(iops.label), u"IOPS");
    EXPECT_TRUE(iops.iops);
    EXPECT_EQ(iops.bits, 0u);
    EXPECT_EQ(UnitChoiceRow(1, 1000, true), UnitChoiceCount - 1);
    for (int32_t row = 0; row + 1 < UnitChoiceCount; ++row) EXPECT_FALSE(unitChoices[row].iops) << row;
}

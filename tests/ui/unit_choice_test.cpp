#include "ui/unit_choice.h"

#include <gtest/gtest.h>

// The row shown for the units the program holds is the row that sets them again, so the
// list and the program never disagree after a round trip.
TEST(UnitChoice, EveryRowSelectsItself) {
    for (int32_t row = 0; row < UnitChoiceCount; ++row) {
        EXPECT_EQ(UnitChoiceRow(unitChoices[row].bits, unitChoices[row].base), row) << row;
    }
}

TEST(UnitChoice, AnUnknownBaseShowsAsThousands) {
    EXPECT_EQ(UnitChoiceRow(0, 1024), 0);
    EXPECT_EQ(UnitChoiceRow(0, 999), 1);
    EXPECT_EQ(UnitChoiceRow(1, 1024), 2);
    EXPECT_EQ(UnitChoiceRow(1, 0), 3);
}

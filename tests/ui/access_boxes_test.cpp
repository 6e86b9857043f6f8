#include "ui/access_boxes.h"

#include <gtest/gtest.h>

// Burst reads the same blocks again and random never the same twice: ticking one clears
// the other, clearing one leaves the other as it was.
TEST(AccessBoxes, TickingOneClearsTheOther) {
    struct Case {
        AccessBoxes clickedState;  // the boxes as the click left them
        AccessBox clicked;
        AccessBoxes expected;
    };
    const Case cases[] = {
        {{true, true}, AccessBox::Burst, {true, false}},
        {{true, true}, AccessBox::Random, {false, true}},
        {{false, true}, AccessBox::Burst, {false, true}},
        {{true, false}, AccessBox::Random, {true, false}},
        {{true, false}, AccessBox::Burst, {true, false}},
        {{false, false}, AccessBox::Random, {false, false}},
    };
    for (const Case& c : cases) {
        const AccessBoxes got = AfterAccessBoxClicked(c.clickedState, c.clicked);
        EXPECT_EQ(got.burst, c.expected.burst);
        EXPECT_EQ(got.random, c.expected.random);
    }
}

/*
 * Clears the other box only when the clicked one is now ticked; unticking changes nothing else.
 */
#include "ui/access_boxes.h"

AccessBoxes AfterAccessBoxClicked(AccessBoxes boxes, AccessBox clicked) {
    if (clicked == AccessBox::Burst && boxes.burst) boxes.random = false;
    if (clicked == AccessBox::Random && boxes.random) boxes.burst = false;
    return boxes;
}

// The burst and random boxes: burst reads the same blocks again, random never the same
// twice, so ticking one clears the other. Portable.
#pragma once

struct AccessBoxes {
    bool burst;
    bool random;
};

enum class AccessBox { Burst, Random };

// The boxes after `clicked` was clicked and now reads as the boxes say.
AccessBoxes AfterAccessBoxClicked(AccessBoxes boxes, AccessBox clicked);

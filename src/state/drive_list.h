// The targets the last drive scan found, as the window took them from the scan when it
// had ended. Window thread only.
#pragma once

#include <cstdint>
#include <vector>

// One target the drive scan found.
struct DriveEntry {
    wchar_t path[256];
    wchar_t label[256];
    int64_t sizeBytes;
};

extern std::vector<DriveEntry> driveList;

// What kind of target a path names, read from the path alone.
// Portable: paths are UTF-16 as char16_t.
#pragma once

#include <cstdint>

struct TargetPathInfo {
    bool isDevice;        // begins with "\\.\": a volume, a physical disk or another device
    bool isPhysicalDisk;  // "\\.\PHYSICALDRIVE" followed by the disk number, in any letter case
    int32_t diskNumber;   // the number after "PHYSICALDRIVE"; 0 when not a physical disk
    bool isVolumeForm;    // the sixth character is a colon, as in "\\.\C:"
};

TargetPathInfo ReadTargetPath(const char16_t* path);

// True when the path is long enough to hold a drive letter at its fifth character and a
// colon at its sixth ("\\.\C:" or anything else of that shape).
bool HasVolumeForm(const char16_t* path);

// What kind of target a path names, read from the path alone: the one place that decides
// whether a test runs on a file or a device, and on which device.
// Portable: paths are UTF-16 as char16_t.
#pragma once

#include <cstdint>

enum class TargetKind : uint8_t {
    File,          // a file on some file system, a network file included
    Volume,        // a volume, named by its letter or otherwise
    PhysicalDisk,  // a whole disk, or a partition of a disk named by its number
    OtherDevice,   // any other device name, or one this program does not know
};

struct TargetPathInfo {
    TargetKind kind;
    bool isDevice;        // kind != File
    bool isPhysicalDisk;  // kind == PhysicalDisk
    int32_t diskNumber;   // the disk's number when kind == PhysicalDisk; else 0
    bool isVolumeForm;    // the sixth character is a colon, as in "\\.\C:"
    char16_t volumeLetter;  // upper-case drive letter of a volume named by its letter; else 0
};

// A path names a device only after a namespace prefix: "\\.\" or "\\?\" (either may be
// written with "/" for any of its separators) or "\??\". Names after it are compared
// without regard to ASCII letter case. In doubt a path counts as a device: that only
// makes a test stricter about what it writes.
TargetPathInfo ReadTargetPath(const char16_t* path);

// True when the path is long enough to hold a drive letter at its fifth character and a
// colon at its sixth ("\\.\C:" or anything else of that shape).
bool HasVolumeForm(const char16_t* path);

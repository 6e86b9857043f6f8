// What a write test's target really is: judged from what its open handle reports as well
// as from its path. A name that reads as a file can lead anywhere (a symbolic link or
// junction "C:\t.bin" to "\\?\GLOBALROOT\Device\Harddisk0\DR0"), and a drive letter can be
// a second name of another volume; what was opened decides how the test is guarded.
// Portable: the handle's answers are gathered by the glue.
#pragma once

#include <cstdint>
#include <string>

#include "engine/target_path.h"

enum class HandleFileType : uint8_t { Disk, Character, Pipe, Unknown };

// The answers an open handle gave; every "answered" is false when that query failed.
struct HandleReport {
    bool opened;  // false: nothing could be asked, and the path alone decides
    HandleFileType fileType;
    bool standardInfoAnswered;  // a file system keeps the object
    bool isDirectory;
    bool nameAnswered;
    std::u16string nameOnVolume;  // "\dir\x.bin" for a file, "\" for a volume's root
    bool deviceNumberAnswered;    // the storage device number
    uint32_t deviceType;
    uint32_t deviceNumber;        // the disk's number
    uint32_t partitionNumber;     // 0 for a whole disk
    bool extentsAnswered;         // it answered as a volume that lies on disks
};

// Which volume a handle reached, as far as the storage stack tells: a second drive letter
// of the same volume gives the same identity.
struct VolumeIdentity {
    bool known;
    uint32_t deviceType;
    uint32_t deviceNumber;
    uint32_t partitionNumber;
};

// True when both are known and equal.
bool SameVolumeIdentity(const VolumeIdentity& a, const VolumeIdentity& b);

struct JudgedTarget {
    TargetPathInfo path;  // what the path names, with kind, isDevice, isPhysicalDisk and
                          // diskNumber replaced by what the handle showed
    VolumeIdentity volume;  // of the opened object, when the storage stack told
};

// True when the handle positively shows a file kept by a file system: anything else it
// reaches (a volume, a disk, a device that answers nothing) is not written as a file.
bool ReportsFile(const HandleReport& report);

// What a write test on `targetPath` opened as `report` is treated as. A handle that shows
// a file leaves the path's reading as it is (a device path stays a device). A handle that
// shows no file is never a file: it is the disk or volume it answers as, or a device that
// cannot be named, and the stricter of that and the path's reading holds (a partition of
// disk 1 stays a disk). A disk's number is the one the handle gives.
JudgedTarget JudgeTarget(const char16_t* targetPath, const HandleReport& report);

// True when the target opened for writing is the one the user agreed to: same kind, same
// disk, and the same volume where both openings told which.
bool SameJudgedTarget(const JudgedTarget& agreed, const JudgedTarget& opened);

// Whether a write test may run on a Linux block device: never on one that is in use.
// Portable: the system's files (mount table, swap list, sysfs) are read through an
// interface, so that the decisions can be tested over fixture trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceNumber {
    uint32_t major;
    uint32_t minor;
    bool operator==(const DeviceNumber&) const = default;
};

class SystemFiles {
public:
    // The whole text of a file such as /proc/self/mountinfo; false when unreadable.
    virtual bool ReadText(const std::string& path, std::string* text) = 0;
    // The names in a directory (without . and ..); false when it cannot be listed.
    virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
    // The device number of a block device node (st_rdev); false when `path` is none.
    virtual bool BlockDeviceNumber(const std::string& path, DeviceNumber* number) = 0;

protected:
    ~SystemFiles() = default;
};

enum class GuardVerdict : uint8_t {
    Allowed,
    Mounted,         // the device, one of its partitions or a device built on it is mounted
    Swap,            // ... is in use as swap
    RootFileSystem,  // ... holds the root file system
    Unknown,         // the system's tables could not be read: refused, not guessed
};

struct GuardDecision {
    GuardVerdict verdict;
    std::string reason;  // names the device in use and how, for the user
};

// The decision for a write test on the block device `device`, which the user named
// `devicePath`. Counts the device itself, its partitions (when it is a whole disk; a
// partition's siblings do not count) and every device built on any of those: holders in
// sysfs (device-mapper, md) and loop devices backed by them, recursively. Reads
// /proc/self/mountinfo, /proc/swaps, /sys/dev/block and /sys/class/block through `files`.
GuardDecision JudgeWriteTarget(SystemFiles& files, DeviceNumber device, const std::string& devicePath);

// Linux only: the decision for a write test on `path` on the running system. A path that
// is not a block device is Allowed (a file is judged elsewhere); one that cannot be
// examined, or whose device's tables cannot be read, is Unknown.
GuardDecision JudgeWriteTargetOnThisSystem(const std::string& path);

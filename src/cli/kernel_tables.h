// The text of the kernel's tables that the write guard reads: /proc/self/mountinfo,
// /proc/swaps and sysfs device numbers. Portable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/device_guard.h"

extern const std::string MountInfoPath;
extern const std::string SwapsPath;

struct Mount {
    DeviceNumber device;  // anonymous (major 0) for file systems such as btrfs and overlayfs
    std::string root;     // the directory of the file system seen at the mount point ("/" unless bound)
    std::string point;
    std::string type;
    std::string source;
    std::string options;  // the file system's own ("super") options; overlayfs names its layers here
};

struct SwapArea {
    std::string path;
    bool isFile;
};

std::vector<std::string_view> Lines(std::string_view text);
std::vector<std::string_view> Split(std::string_view line, std::string_view separators, bool keepEmpty);

// The kernel writes blanks, newlines and backslashes in paths as \ooo.
std::string Unescape(std::string_view text);

// "8:16", as in mountinfo's third field and sysfs "dev" files (which end in a newline).
bool ParseDeviceNumber(std::string_view text, DeviceNumber* number);
std::string NumberText(DeviceNumber number);

// False with *problem naming the line that is not understood, or an empty table.
bool ParseMountInfo(const std::string& text, std::vector<Mount>* mounts, std::string* problem);
bool ParseSwaps(const std::string& text, std::vector<SwapArea>* areas, std::string* problem);

// The mounts whose file system holds the absolute `path`: those on the longest mount
// point above it.
std::vector<const Mount*> MountsHolding(const std::vector<Mount>& mounts, const std::string& path);

// The forms of the paths the drive scan probes, and when two of them name the same target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A probed path is held in 256 units: at most 255 characters.
inline constexpr size_t DrivePathMaxLength = 255;

// Equal over the whole text when only the ASCII letters A to Z are folded to lower case.
bool SameDrivePath(std::u16string_view a, std::u16string_view b);

// True when `path` begins with the device prefix "\\.\".
bool HasDevicePrefix(std::u16string_view path);

// The path the command-line drive (/d) is probed as: unchanged when it already has the
// device prefix, else "\\.\" put in front; at most 259 characters.
std::u16string CommandLineDriveProbePath(std::u16string_view drive);

// "\\.\C:" for 'C'.
std::u16string DriveLetterDevicePath(char16_t letter);

// "\\.\PHYSICALDRIVE<n>".
std::u16string PhysicalDiskPath(uint32_t number);

// True for exactly "\\.\" + one character + ":" (the character is not checked).
bool IsDriveLetterDevicePath(std::u16string_view path);

// The path cut to DrivePathMaxLength with one trailing backslash removed: the form a
// probe opens first.
std::u16string ProbeFormOf(std::u16string_view path);

// `path` with a backslash appended, as long as it stays within DrivePathMaxLength.
std::u16string WithTrailingBackslash(std::u16string_view path);

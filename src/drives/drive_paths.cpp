/*
 * Builds and compares the spellings of drive paths purely as text, without asking the system
 * whether a target exists. HasDevicePrefix goes through SameDrivePath, so a prefix is matched by
 * the same rule as a whole path.
 */
#include "drives/drive_paths.h"

#include "core/decimal_text.h"

namespace {

constexpr std::u16string_view DevicePrefix = u"\\\\.\\";

char16_t FoldAsciiLetter(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

bool SameDrivePath(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
    }
    return true;
}

bool HasDevicePrefix(std::u16string_view path) {
    return path.size() >= DevicePrefix.size() && SameDrivePath(path.substr(0, DevicePrefix.size()), DevicePrefix);
}

std::u16string CommandLineDriveProbePath(std::u16string_view drive) {
    std::u16string path = HasDevicePrefix(drive) ? std::u16string(drive) : std::u16string(DevicePrefix) + std::u16string(drive);
    if (path.size() > 259) path.resize(259);
    return path;
}

std::u16string DriveLetterDevicePath(char16_t letter) { return std::u16string(DevicePrefix) + letter + u':'; }

std::u16string PhysicalDiskPath(uint32_t number) {
    return std::u16string(DevicePrefix) + u"PHYSICALDRIVE" + DecimalText(number);
}

bool IsDriveLetterDevicePath(std::u16string_view path) {
    // The size test comes first, so that path[5] exists; "\\.\C:\" has seven characters and fails.
    return path.size() == 6 && path.substr(0, 4) == DevicePrefix && path[5] == u':';
}

std::u16string ProbeFormOf(std::u16string_view path) {
    std::u16string form(path.substr(0, DrivePathMaxLength));
    // Runs after the cut and drops a single backslash: "D:\" becomes "D:".
    if (!form.empty() && form.back() == u'\\') form.pop_back();
    return form;
}

std::u16string WithTrailingBackslash(std::u16string_view path) {
    std::u16string form(path);
    // A path already at the limit comes back unchanged, so callers cannot count on the backslash.
    if (form.size() < DrivePathMaxLength) form += u'\\';
    return form;
}

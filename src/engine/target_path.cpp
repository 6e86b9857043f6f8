#include "engine/target_path.h"

#include "app/parse_decimal.h"

namespace {

const char16_t DevicePrefix[] = u"\\\\.\\";
const char16_t PhysicalDiskName[] = u"PHYSICALDRIVE";

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Compares `prefix` with the start of `text`; stops at the end of either, so a short text
// never reads past its terminator.
bool StartsWith(const char16_t* text, const char16_t* prefix, bool ignoreCase) {
    for (; *prefix; ++text, ++prefix) {
        if (*text == u'\0') return false;
        if (ignoreCase ? UpperAscii(*text) != UpperAscii(*prefix) : *text != *prefix) return false;
    }
    return true;
}

}  // namespace

bool HasVolumeForm(const char16_t* path) {
    for (int i = 0; i < 5; ++i) {
        if (path[i] == u'\0') return false;
    }
    return path[5] == u':';
}

TargetPathInfo ReadTargetPath(const char16_t* path) {
    TargetPathInfo info{};
    info.isVolumeForm = HasVolumeForm(path);
    if (!StartsWith(path, DevicePrefix, false)) return info;
    info.isDevice = true;
    const char16_t* name = path + (sizeof(DevicePrefix) / sizeof(char16_t) - 1);
    // A path typed in lower case on the command line names the same disk, and its
    // volumes must be locked before it is written just the same.
    if (StartsWith(name, PhysicalDiskName, true)) {
        info.isPhysicalDisk = true;
        info.diskNumber = static_cast<int32_t>(ParseDecimal(name + (sizeof(PhysicalDiskName) / sizeof(char16_t) - 1)));
    }
    return info;
}

#include "engine/target_path.h"

#include <string>
#include <string_view>

#include "core/parse_decimal.h"

namespace {

constexpr size_t PrefixLength = 4;  // "\\.\", "\\?\" and "\??\" alike

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text after `name` when `text` begins with it in any ASCII letter case; null
// otherwise. Stops at the end of either, so a short text never reads past its terminator.
const char16_t* AfterName(const char16_t* text, const char16_t* name) {
    for (; *name; ++text, ++name) {
        if (*text == u'\0' || UpperAscii(*text) != UpperAscii(*name)) return nullptr;
    }
    return text;
}

// `name` followed by a separator: the text after the separator, or null.
const char16_t* AfterFolder(const char16_t* text, const char16_t* name) {
    const char16_t* after = AfterName(text, name);
    return (after && IsSeparator(*after)) ? after + 1 : nullptr;
}

const char16_t* AfterDigits(const char16_t* text) {
    while (IsDigit(*text)) ++text;
    return text;
}

enum class Prefix : uint8_t { None, Verbatim, Resolved };

// "\\?\" exactly and "\??\" reach the object manager as they are; every other spelling of
// "\\.\" or "\\?\" is first resolved by Windows like any other path.
Prefix ReadPrefix(const char16_t* path) {
    if (path[0] == u'\\' && path[1] == u'?' && path[2] == u'?' && path[3] == u'\\') return Prefix::Verbatim;
    if (!IsSeparator(path[0]) || !IsSeparator(path[1]) || (path[2] != u'.' && path[2] != u'?') ||
        !IsSeparator(path[3])) {
        return Prefix::None;
    }
    const bool verbatim = path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
    return verbatim ? Prefix::Verbatim : Prefix::Resolved;
}

bool IsDotOrSpace(char16_t c) { return c == u'.' || c == u' '; }

// The name after a resolved prefix as Windows opens it: runs of separators count as one,
// "." names are dropped, ".." removes the name before it (the volume's own name included,
// so "\\.\C:\..\PhysicalDrive0" is the disk), and the last name loses trailing dots and
// spaces. Separators come out as "\".
std::u16string ResolveName(const char16_t* rest) {
    std::u16string resolved;
    bool endsWithSeparator = false;
    const char16_t* p = rest;
    for (;;) {
        for (; IsSeparator(*p); ++p) endsWithSeparator = true;
        if (*p == u'\0') break;
        endsWithSeparator = false;
        const char16_t* begin = p;
        while (*p && !IsSeparator(*p)) ++p;
        std::u16string_view name(begin, static_cast<size_t>(p - begin));
        if (name == u".") continue;
        if (name == u"..") {
            const size_t last = resolved.rfind(u'\\');
            resolved.resize(last == std::u16string::npos ? 0 : last);
            continue;
        }
        if (*p == u'\0') {
            while (!name.empty() && IsDotOrSpace(name.back())) name.remove_suffix(1);
            if (name.empty()) break;
        }
        if (!resolved.empty()) resolved += u'\\';
        resolved += name;
    }
    if (endsWithSeparator && !resolved.empty()) resolved += u'\\';
    return resolved;
}

void SetPhysicalDisk(const char16_t* number, TargetPathInfo* info) {
    info->kind = TargetKind::PhysicalDisk;
    info->diskNumber = static_cast<int32_t>(ParseDecimal(number));
}

// A name inside the object manager's "\Device" folder.
void ReadKernelDeviceName(const char16_t* name, TargetPathInfo* info) {
    info->kind = TargetKind::OtherDevice;
    if (AfterName(name, u"HarddiskVolume")) {
        info->kind = TargetKind::Volume;
        return;
    }
    // "Harddisk1\DR1", "Harddisk1\Partition0" and "Harddisk1\Partition2" all write to disk 1.
    const char16_t* number = AfterName(name, u"Harddisk");
    if (!number || !IsDigit(*number)) return;
    const char16_t* end = AfterDigits(number);
    if (*end == u'\0' || IsSeparator(*end)) SetPhysicalDisk(number, info);
}

// The device name after the namespace prefix.
void ReadDeviceName(const char16_t* name, TargetPathInfo* info) {
    info->kind = TargetKind::OtherDevice;
    // "Global" leads back into the same namespace; "GLOBALROOT" to the object manager's
    // root, whose "??", "GLOBAL??" and "DosDevices" lead back again.
    for (;;) {
        if (const char16_t* inner = AfterFolder(name, u"Global")) {
            name = inner;
            continue;
        }
        const char16_t* root = AfterFolder(name, u"GLOBALROOT");
        if (!root) break;
        if (const char16_t* device = AfterFolder(root, u"Device")) return ReadKernelDeviceName(device, info);
        const char16_t* inner = AfterFolder(root, u"??");
        if (!inner) inner = AfterFolder(root, u"GLOBAL??");
        if (!inner) inner = AfterFolder(root, u"DosDevices");
        if (!inner) return;
        name = inner;
    }

    if (IsAsciiLetter(name[0]) && name[1] == u':') {
        if (name[2] == u'\0' || (IsSeparator(name[2]) && name[3] == u'\0')) {
            info->kind = TargetKind::Volume;
            info->volumeLetter = UpperAscii(name[0]);
        } else if (IsSeparator(name[2])) {
            info->kind = TargetKind::File;  // a file on that volume
        }
        return;
    }
    if (AfterFolder(name, u"UNC")) {
        info->kind = TargetKind::File;  // a network file
        return;
    }
    if (const char16_t* number = AfterName(name, u"PhysicalDrive")) return SetPhysicalDisk(number, info);
    // "Harddisk1Partition2" is a partition of disk 1.
    if (const char16_t* number = AfterName(name, u"Harddisk"); number && IsDigit(*number)) {
        if (AfterName(AfterDigits(number), u"Partition")) SetPhysicalDisk(number, info);
        return;
    }
    if (AfterName(name, u"Volume{")) info->kind = TargetKind::Volume;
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
    switch (ReadPrefix(path)) {
        case Prefix::None: return info;
        case Prefix::Verbatim: ReadDeviceName(path + PrefixLength, &info); break;
        case Prefix::Resolved: ReadDeviceName(ResolveName(path + PrefixLength).c_str(), &info); break;
    }
    info.isDevice = info.kind != TargetKind::File;
    info.isPhysicalDisk = info.kind == TargetKind::PhysicalDisk;
    return info;
}

#include "cli/device_guard.h"

#include <string_view>

namespace {

const std::string MountInfoPath = "/proc/self/mountinfo";
const std::string SwapsPath = "/proc/swaps";
const std::string DevicesByNumber = "/sys/dev/block/";
const std::string BlockClass = "/sys/class/block";

struct Mount {
    DeviceNumber device;  // anonymous (major 0) for file systems such as btrfs
    std::string point;
    std::string source;
};

struct SwapArea {
    std::string path;
    bool isFile;
};

// A device whose use forbids writing to the target: the target itself or one built on it.
struct Member {
    DeviceNumber number;
    std::string name;
};

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> Split(std::string_view line, std::string_view separators, bool keepEmpty) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t end = line.find_first_of(separators, start);
        const std::string_view field = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !field.empty()) fields.push_back(field);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes blanks, newlines and backslashes in paths as \ooo.
std::string Unescape(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            plain.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

bool ParseUnsigned(std::string_view digits, uint32_t* value) {
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// "8:16", as in mountinfo's third field and sysfs "dev" files (which end in a newline).
bool ParseDeviceNumber(std::string_view text, DeviceNumber* number) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    return ParseUnsigned(text.substr(0, colon), &number->major) && ParseUnsigned(text.substr(colon + 1), &number->minor);
}

std::string NumberText(DeviceNumber number) {
    return std::to_string(number.major) + ":" + std::to_string(number.minor);
}

// Fields: id, parent, major:minor, root, mount point, options, optional fields..., "-",
// type, source, super options.
bool ParseMountInfo(const std::string& text, std::vector<Mount>* mounts, std::string* problem) {
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string_view> fields = Split(lines[i], " ", true);
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        Mount mount;
        if (dash + 2 >= fields.size() || !ParseDeviceNumber(fields[2], &mount.device) || fields[4].empty()) {
            *problem = MountInfoPath + " line " + std::to_string(i + 1) + " is not understood";
            return false;
        }
        mount.point = Unescape(fields[4]);
        mount.source = Unescape(fields[dash + 2]);
        mounts->push_back(std::move(mount));
    }
    if (mounts->empty()) {
        *problem = MountInfoPath + " lists no mounts";
        return false;
    }
    return true;
}

// A header line, then: path, type ("partition" or "file"), size, used, priority.
bool ParseSwaps(const std::string& text, std::vector<SwapArea>* areas, std::string* problem) {
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || (i == 0 && lines[i].starts_with("Filename"))) continue;
        const std::vector<std::string_view> fields = Split(lines[i], " \t", false);
        if (fields.size() < 2) {
            *problem = SwapsPath + " line " + std::to_string(i + 1) + " is not understood";
            return false;
        }
        areas->push_back({Unescape(fields[0]), fields[1] == "file"});
    }
    return true;
}

// sysfs names a device as its /dev node, with '!' where the node path has a '/'.
std::string NodePathOf(const std::string& sysfsName) {
    std::string path = "/dev/" + sysfsName;
    for (char& c : path) {
        if (c == '!') c = '/';
    }
    return path;
}

const Member* FindMember(const std::vector<Member>& members, DeviceNumber number) {
    for (const Member& member : members) {
        if (member.number == number) return &member;
    }
    return nullptr;
}

class FamilyWalk {
public:
    FamilyWalk(SystemFiles& files, std::vector<Member>* members, std::string* problem)
        : files_(files), members_(*members), problem_(*problem) {}

    // Adds `number` with its partitions and holders, and theirs, each once.
    bool Add(DeviceNumber number, const std::string& name) {
        if (FindMember(members_, number) != nullptr) return true;
        members_.push_back({number, name});
        const std::string directory = DevicesByNumber + NumberText(number);
        std::vector<std::string> entries;
        if (!List(directory, &entries)) return false;
        for (const std::string& entry : entries) {
            // A whole disk's partitions are the subdirectories that carry a "partition" file.
            std::string partitionIndex;
            if (!files_.ReadText(directory + "/" + entry + "/partition", &partitionIndex)) continue;
            if (!AddNamed(directory + "/" + entry, entry)) return false;
        }
        std::vector<std::string> holders;
        if (!List(directory + "/holders", &holders)) return false;
        for (const std::string& holder : holders) {
            if (!AddNamed(directory + "/holders/" + holder, holder)) return false;
        }
        return true;
    }

    // Loop devices do not appear as holders of the device behind them: their backing
    // files tell. A loop may sit on another loop, so repeat until nothing is added.
    bool AddLoopsOnTop() {
        struct Loop {
            DeviceNumber number;
            std::string name;
            DeviceNumber backing;
        };
        std::vector<Loop> loops;
        std::vector<std::string> names;
        if (!List(BlockClass, &names)) return false;
        for (const std::string& name : names) {
            std::string backingFile;
            if (!files_.ReadText(BlockClass + "/" + name + "/loop/backing_file", &backingFile)) continue;
            while (!backingFile.empty() && backingFile.back() == '\n') backingFile.pop_back();
            Loop loop{{}, name, {}};
            if (!files_.BlockDeviceNumber(backingFile, &loop.backing)) continue;  // an image file
            if (!ReadNumber(BlockClass + "/" + name, &loop.number)) return false;
            loops.push_back(std::move(loop));
        }
        for (bool added = true; added;) {
            added = false;
            for (const Loop& loop : loops) {
                if (FindMember(members_, loop.number) != nullptr || FindMember(members_, loop.backing) == nullptr) continue;
                if (!Add(loop.number, NodePathOf(loop.name))) return false;
                added = true;
            }
        }
        return true;
    }

private:
    bool List(const std::string& directory, std::vector<std::string>* names) {
        if (files_.ListDirectory(directory, names)) return true;
        problem_ = "cannot list " + directory;
        return false;
    }

    // The number of the device whose sysfs directory is `directory`.
    bool ReadNumber(const std::string& directory, DeviceNumber* number) {
        const std::string devFile = directory + "/dev";
        std::string text;
        if (files_.ReadText(devFile, &text) && ParseDeviceNumber(text, number)) return true;
        problem_ = "cannot read the device number in " + devFile;
        return false;
    }

    bool AddNamed(const std::string& directory, const std::string& sysfsName) {
        DeviceNumber number;
        return ReadNumber(directory, &number) && Add(number, NodePathOf(sysfsName));
    }

    SystemFiles& files_;
    std::vector<Member>& members_;
    std::string& problem_;
};

GuardDecision Unknown(std::string reason) {
    return {GuardVerdict::Unknown, std::move(reason)};
}

// The member a mount's file system lives on, if any: by the number in mountinfo or, for
// file systems with an anonymous number (btrfs), by the node named as its source.
const Member* MemberUnder(SystemFiles& files, const std::vector<Member>& members, const Mount& mount) {
    if (const Member* member = FindMember(members, mount.device)) return member;
    DeviceNumber sourceDevice;
    if (mount.source.starts_with('/') && files.BlockDeviceNumber(mount.source, &sourceDevice)) {
        return FindMember(members, sourceDevice);
    }
    return nullptr;
}

// "/dev/dm-0 (/dev/mapper/vg-home)": the name found in sysfs, and the one the mount used.
std::string Describe(const Member& member, const std::string& source) {
    if (!source.starts_with('/') || source == member.name) return member.name;
    return member.name + " (" + source + ")";
}

bool PointContains(const std::string& point, const std::string& path) {
    if (point == "/") return path.starts_with('/');
    return path == point || (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
}

// The mounts whose file system holds `path`: those on the longest mount point above it.
std::vector<const Mount*> MountsHolding(const std::vector<Mount>& mounts, const std::string& path) {
    std::vector<const Mount*> holding;
    size_t longest = 0;
    for (const Mount& mount : mounts) {
        if (!PointContains(mount.point, path)) continue;
        if (holding.empty() || mount.point.size() > longest) {
            holding.clear();
            longest = mount.point.size();
        }
        if (mount.point.size() == longest) holding.push_back(&mount);
    }
    return holding;
}

bool SwapDeviceNumber(SystemFiles& files, const std::string& path, DeviceNumber* number) {
    if (files.BlockDeviceNumber(path, number)) return true;
    // The node may be missing from this mount namespace's /dev; sysfs knows it by name.
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string text;
    return !name.empty() && files.ReadText(BlockClass + "/" + name + "/dev", &text) && ParseDeviceNumber(text, number);
}

}  // namespace

GuardDecision JudgeWriteTarget(SystemFiles& files, DeviceNumber device, const std::string& devicePath) {
    std::string text;
    std::string problem;
    if (!files.ReadText(MountInfoPath, &text)) return Unknown("cannot read " + MountInfoPath);
    std::vector<Mount> mounts;
    if (!ParseMountInfo(text, &mounts, &problem)) return Unknown(problem);

    if (!files.ReadText(SwapsPath, &text)) return Unknown("cannot read " + SwapsPath);
    std::vector<SwapArea> swaps;
    if (!ParseSwaps(text, &swaps, &problem)) return Unknown(problem);

    std::vector<Member> members;
    FamilyWalk walk(files, &members, &problem);
    if (!walk.Add(device, devicePath) || !walk.AddLoopsOnTop()) return Unknown(problem);

    // Most serious use first: the running system's root, then memory, then any mount.
    for (const Mount& mount : mounts) {
        if (mount.point != "/") continue;
        if (const Member* member = MemberUnder(files, members, mount)) {
            return {GuardVerdict::RootFileSystem, Describe(*member, mount.source) + " holds the root file system"};
        }
    }
    for (const SwapArea& swap : swaps) {
        if (!swap.isFile) {
            DeviceNumber number;
            if (!SwapDeviceNumber(files, swap.path, &number)) {
                return Unknown("cannot find the device of the swap area " + swap.path);
            }
            if (const Member* member = FindMember(members, number)) {
                return {GuardVerdict::Swap, Describe(*member, swap.path) + " is in use as swap"};
            }
            continue;
        }
        const std::vector<const Mount*> holding = MountsHolding(mounts, swap.path);
        if (holding.empty()) return Unknown("cannot find the file system holding the swap file " + swap.path);
        for (const Mount* mount : holding) {
            if (const Member* member = MemberUnder(files, members, *mount)) {
                return {GuardVerdict::Swap, Describe(*member, mount->source) + " holds the swap file " + swap.path};
            }
        }
    }
    for (const Mount& mount : mounts) {
        if (const Member* member = MemberUnder(files, members, mount)) {
            return {GuardVerdict::Mounted, Describe(*member, mount.source) + " is mounted on " + mount.point};
        }
    }
    return {GuardVerdict::Allowed, ""};
}

#include "cli/device_guard.h"

#include <cerrno>
#include <cstring>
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

// How a device of the target's family shares bytes with the target.
enum class Role : uint8_t {
    Target,
    Above,      // built on the target, directly or not
    Below,      // the target is built on it (member of a device-mapper or md device, or under a loop)
    BelowDisk,  // the disk of a partition on the way down: its other partitions are no family
    Beside,     // built on a device below the target, or a loop over the same image file
};

struct Member {
    DeviceNumber number;
    std::string name;
    Role role;
    // Whether an exclusive open of it tells something. Not for the target (the caller
    // holds it), nor for what the target's own claim keeps busy: a whole disk's
    // partitions, the disk of a partition on the way down, and the members that a
    // device-mapper or md device on the way down holds.
    bool probe;
};

// "lower is held by holder", as sysfs holders/ directories say.
struct Hold {
    DeviceNumber lower;
    DeviceNumber holder;
};

struct BoundLoop {
    DeviceNumber number;
    std::string name;
    LoopBacking backing;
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

bool IsSet(DeviceNumber number) { return number.major != 0 || number.minor != 0; }

class FamilyWalk {
public:
    FamilyWalk(SystemFiles& files, std::vector<Member>* members, std::vector<Hold>* holds, std::string* problem)
        : files_(files), members_(*members), holds_(*holds), problem_(*problem) {}

    // The target and everything that shares bytes with it; see JudgeWriteTarget.
    bool Collect(DeviceNumber target, const std::string& name) {
        if (!ListLoops()) return false;
        members_.push_back({target, name, Role::Target, false});
        if (!Down(target)) return false;
        // Up from the target and from everything below it, each once; a member found
        // above a lower device may itself be the start of a further walk up.
        for (size_t i = 0; i < members_.size(); ++i) {
            const Member member = members_[i];
            if (member.role == Role::Target) {
                if (!Up(member.number, Role::Above, true)) return false;
            } else if (member.role == Role::Below) {
                if (!Up(member.number, Role::Beside, true)) return false;
            } else if (member.role == Role::BelowDisk) {
                if (!Up(member.number, Role::Beside, false)) return false;
            }
        }
        // Loops over the image file of a loop on the way down share its bytes.
        for (const FileIdentity& image : images_) {
            for (const BoundLoop& loop : loops_) {
                if (IsSet(loop.backing.device) || !(loop.backing.file == image)) continue;
                if (!AddUp(loop.number, loop.name, Role::Beside, true)) return false;
            }
        }
        return true;
    }

    // The bound loop devices that stand on the file `file`.
    bool LoopsOverFile(const FileIdentity& file, std::vector<const BoundLoop*>* found) {
        if (!ListLoops()) return false;
        for (const BoundLoop& loop : loops_) {
            if (!IsSet(loop.backing.device) && loop.backing.file == file) found->push_back(&loop);
        }
        return true;
    }

private:
    // Every bound loop device and what the loop driver says it stands on. A loop is
    // never known by its backing path: that may be gone or lead elsewhere by now.
    bool ListLoops() {
        if (loopsListed_) return true;
        std::vector<std::string> names;
        if (!List(BlockClass, &names)) return false;
        for (const std::string& name : names) {
            std::vector<std::string> loopAttributes;
            if (!files_.ListDirectory(BlockClass + "/" + name + "/loop", &loopAttributes)) continue;  // no bound loop
            BoundLoop loop{{}, NodePathOf(name), {}};
            if (!ReadNumber(BlockClass + "/" + name, &loop.number)) return false;
            if (!files_.LoopStatus(name, loop.number, &loop.backing)) {
                problem_ = "cannot ask the loop driver what " + loop.name + " stands on";
                return false;
            }
            loops_.push_back(std::move(loop));
        }
        loopsListed_ = true;
        return true;
    }

    // The devices `number` is built on, to the bottom.
    bool Down(DeviceNumber number) {
        const std::string directory = DevicesByNumber + NumberText(number);
        std::string partitionIndex;
        if (files_.ReadText(directory + "/partition", &partitionIndex)) {
            // A partition's bytes are its disk's, and its sysfs directory lies in the disk's.
            return AddDown(directory + "/..", Role::BelowDisk, false);
        }
        std::vector<std::string> slaves;
        if (!List(directory + "/slaves", &slaves)) return false;
        for (const std::string& slave : slaves) {
            // Held by the device above it, so an exclusive open of it says nothing more.
            if (!AddDown(directory + "/slaves/" + slave, Role::Below, false)) return false;
        }
        for (const BoundLoop& loop : loops_) {
            if (!(loop.number == number)) continue;
            if (!IsSet(loop.backing.device)) {
                images_.push_back(loop.backing.file);
                continue;
            }
            // A loop does not hold what it stands on: whoever uses that device shows by
            // refusing an exclusive open.
            std::string name;
            if (!NameOf(loop.backing.device, &name)) return false;
            if (!AddDownNumbered(loop.backing.device, name, Role::Below, true)) return false;
        }
        return true;
    }

    bool AddDown(const std::string& directory, Role role, bool probe) {
        DeviceNumber number;
        std::string name;
        return ReadNumber(directory, &number) && ReadName(directory, &name) &&
               AddDownNumbered(number, NodePathOf(name), role, probe);
    }

    bool AddDownNumbered(DeviceNumber number, const std::string& name, Role role, bool probe) {
        if (FindMember(members_, number) != nullptr) return true;
        members_.push_back({number, name, role, probe});
        return Down(number);
    }

    // The devices built on `number`: its partitions (when `withPartitions`), holders and
    // the loops standing on it, and all that is built on those.
    bool Up(DeviceNumber number, Role role, bool withPartitions) {
        const std::string directory = DevicesByNumber + NumberText(number);
        std::vector<std::string> entries;
        if (withPartitions) {
            if (!List(directory, &entries)) return false;
            for (const std::string& entry : entries) {
                // A whole disk's partitions are the subdirectories that carry a "partition" file.
                std::string partitionIndex;
                if (!files_.ReadText(directory + "/" + entry + "/partition", &partitionIndex)) continue;
                // The target's own claim keeps a whole disk's partitions from being claimed.
                const bool probe = !(number == members_.front().number);
                if (!AddUpNamed(directory + "/" + entry, entry, role, probe)) return false;
            }
        }
        std::vector<std::string> holders;
        if (!List(directory + "/holders", &holders)) return false;
        for (const std::string& holder : holders) {
            DeviceNumber holderNumber;
            if (!ReadNumber(directory + "/holders/" + holder, &holderNumber)) return false;
            holds_.push_back({number, holderNumber});
            if (!AddUp(holderNumber, NodePathOf(holder), role, true)) return false;
        }
        for (const BoundLoop& loop : loops_) {
            if (!(loop.backing.device == number) || !IsSet(loop.backing.device)) continue;
            if (!AddUp(loop.number, loop.name, role, true)) return false;
        }
        return true;
    }

    bool AddUpNamed(const std::string& directory, const std::string& sysfsName, Role role, bool probe) {
        DeviceNumber number;
        return ReadNumber(directory, &number) && AddUp(number, NodePathOf(sysfsName), role, probe);
    }

    bool AddUp(DeviceNumber number, const std::string& name, Role role, bool probe) {
        if (FindMember(members_, number) != nullptr) return true;
        members_.push_back({number, name, role, probe});
        return Up(number, role, true);
    }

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

    // The kernel's name of the device whose sysfs directory is `directory`.
    bool ReadName(const std::string& directory, std::string* name) {
        const std::string ueventFile = directory + "/uevent";
        std::string text;
        if (files_.ReadText(ueventFile, &text)) {
            for (const std::string_view line : Lines(text)) {
                if (line.starts_with("DEVNAME=") && line.size() > 8) {
                    *name = std::string(line.substr(8));
                    return true;
                }
            }
        }
        problem_ = "cannot read the device name in " + ueventFile;
        return false;
    }

    bool NameOf(DeviceNumber number, std::string* path) {
        std::string name;
        if (!ReadName(DevicesByNumber + NumberText(number), &name)) return false;
        *path = NodePathOf(name);
        return true;
    }

    SystemFiles& files_;
    std::vector<Member>& members_;
    std::vector<Hold>& holds_;
    std::string& problem_;
    std::vector<BoundLoop> loops_;
    bool loopsListed_ = false;
    std::vector<FileIdentity> images_;  // the image files of loops on the way down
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

std::string BusyReason(const std::string& device) {
    return device +
           " is in use: the kernel refuses to let anything claim it (it may be mounted in another mount namespace, "
           "or held by another program)";
}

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
    std::vector<Hold> holds;
    FamilyWalk walk(files, &members, &holds, &problem);
    if (!walk.Collect(device, devicePath)) return Unknown(problem);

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
    // A holder on the target's own way down is what the target is made of; any other
    // holder uses the bytes for itself, mounted or not.
    for (const Hold& hold : holds) {
        const Member* lower = FindMember(members, hold.lower);
        const Member* holder = FindMember(members, hold.holder);
        if (lower == nullptr || holder == nullptr) continue;
        if (holder->role == Role::Above || holder->role == Role::Beside) {
            return {GuardVerdict::Held, lower->name + " is held by " + holder->name};
        }
    }
    // Mount tables are per namespace, and a program may hold a device for itself: the
    // kernel's refusal of an exclusive open shows either.
    for (const Member& member : members) {
        if (!member.probe) continue;
        const int result = files.ProbeExclusive(member.name, member.number);
        if (result == 0) continue;
        if (result == EBUSY) {
            return {GuardVerdict::Busy, BusyReason(member.name)};
        }
        return Unknown("cannot check whether " + member.name + " is in use: " + strerror(result));
    }
    return {GuardVerdict::Allowed, ""};
}

GuardDecision JudgeWriteFile(SystemFiles& files, FileIdentity file, const std::string& path) {
    std::vector<Member> members;
    std::vector<Hold> holds;
    std::string problem;
    FamilyWalk walk(files, &members, &holds, &problem);
    std::vector<const BoundLoop*> loops;
    if (!walk.LoopsOverFile(file, &loops)) return Unknown(problem);
    if (!loops.empty()) {
        return {GuardVerdict::BacksLoop, path + " is the image behind the loop device " + loops.front()->name};
    }
    std::string text;
    if (!files.ReadText(SwapsPath, &text)) return Unknown("cannot read " + SwapsPath);
    std::vector<SwapArea> swaps;
    if (!ParseSwaps(text, &swaps, &problem)) return Unknown(problem);
    for (const SwapArea& swap : swaps) {
        // A swap file that cannot be examined (deleted, or out of this namespace's view)
        // is left to the kernel, which refuses every write to an active swap file.
        FileIdentity swapFile;
        if (swap.isFile && files.FileAt(swap.path, &swapFile) && swapFile == file) {
            return {GuardVerdict::Swap, path + " is in use as the swap file " + swap.path};
        }
    }
    return {GuardVerdict::Allowed, ""};
}

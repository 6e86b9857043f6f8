#include "cli/device_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/kernel_tables.h"
#include "cli/real_files.h"

namespace {

const std::string DevicesByNumber = "/sys/dev/block/";
const std::string BlockClass = "/sys/class/block";
const std::string BtrfsFileSystems = "/sys/fs/btrfs";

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
    // The name the loop's image had when it was set up, as sysfs keeps it: only a hint,
    // for looking the image up through an overlay's layers, and checked before use.
    std::string imageName;
};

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
    FamilyWalk(SystemFiles& files, RealFileFinder& finder, std::vector<Member>* members, std::vector<Hold>* holds,
               std::string* problem)
        : files_(files), finder_(finder), members_(*members), holds_(*holds), problem_(*problem) {}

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
        // Loops over the image file of a loop on the way down share its bytes, by
        // whatever name and layer they reach it.
        for (size_t i = 0; i < images_.size(); ++i) {
            const BoundLoop image = images_[i];
            const RealFiles imageFiles = RealFilesOf(image);
            for (const BoundLoop& loop : loops_) {
                if (IsSet(loop.backing.device) || loop.number == image.number) continue;
                const RealFiles loopFiles = RealFilesOf(loop);
                const RealFiles* unsettled = nullptr;
                const SharedBytes shared = CompareRealFiles(imageFiles, loopFiles, &unsettled);
                if (shared == SharedBytes::Unknown) {
                    unsettledReason_ = "cannot tell whether " + loop.name + " and " + image.name +
                                       " stand on the same file: " +
                                       (unsettled == &imageFiles ? image.name : loop.name) + " stands on a file " +
                                       unsettled->why;
                    continue;
                }
                if (shared == SharedBytes::Yes && !AddUp(loop.number, loop.name, Role::Beside, true)) return false;
            }
        }
        return true;
    }

    // The bound loop devices over files; false when they cannot all be asked about.
    bool FileLoops(std::vector<BoundLoop>* found) {
        if (!ListLoops()) return false;
        for (const BoundLoop& loop : loops_) {
            if (!IsSet(loop.backing.device)) found->push_back(loop);
        }
        return true;
    }

    // Why a loop over an image was neither counted in the family nor left out of it, or
    // empty: the write is refused for it when nothing graver is found.
    const std::string& UnsettledReason() const { return unsettledReason_; }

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
            BoundLoop loop{{}, NodePathOf(name), {}, {}};
            if (!ReadNumber(BlockClass + "/" + name, &loop.number)) return false;
            if (!files_.LoopStatus(name, loop.number, &loop.backing)) {
                problem_ = "cannot ask the loop driver what " + loop.name + " stands on";
                return false;
            }
            loop.imageName = ImageName(BlockClass + "/" + name + "/loop/backing_file");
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
                images_.push_back(loop);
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

    RealFiles RealFilesOf(const BoundLoop& loop) { return finder_.Find(loop.backing.file, loop.imageName); }

    // sysfs's backing_file: the path and a newline, " (deleted)" after a removed file's.
    std::string ImageName(const std::string& path) {
        std::string text;
        if (!files_.ReadText(path, &text)) return "";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    SystemFiles& files_;
    RealFileFinder& finder_;
    std::vector<Member>& members_;
    std::vector<Hold>& holds_;
    std::string& problem_;
    std::vector<BoundLoop> loops_;
    bool loopsListed_ = false;
    std::vector<BoundLoop> images_;  // the loops over files on the way down
    std::string unsettledReason_;
};

GuardDecision Unknown(std::string reason) {
    return {GuardVerdict::Unknown, std::move(reason)};
}

// "/dev/dm-0 (/dev/mapper/vg-home)": the name found in sysfs, and the one the mount used.
std::string Describe(const Member& member, const std::string& source) {
    if (!source.starts_with('/') || source == member.name) return member.name;
    return member.name + " (" + source + ")";
}

// The numbers of the devices of the multi-device file system (btrfs) that `device` is
// one of, as /sys/fs/btrfs/<uuid>/devices lists them; only `device` when it is in none.
std::vector<DeviceNumber> DevicesOfFileSystemOn(SystemFiles& files, DeviceNumber device) {
    std::vector<std::string> fileSystems;
    if (files.ListDirectory(BtrfsFileSystems, &fileSystems)) {
        for (const std::string& fileSystem : fileSystems) {
            const std::string directory = BtrfsFileSystems + "/" + fileSystem + "/devices";
            std::vector<std::string> names;
            if (!files.ListDirectory(directory, &names)) continue;  // "features" and the like
            std::vector<DeviceNumber> numbers;
            for (const std::string& name : names) {
                std::string text;
                DeviceNumber number;
                if (files.ReadText(directory + "/" + name + "/dev", &text) && ParseDeviceNumber(text, &number)) {
                    numbers.push_back(number);
                }
            }
            if (std::find(numbers.begin(), numbers.end(), device) != numbers.end()) return numbers;
        }
    }
    return {device};
}

// The member a mount's file system lives on, if any, described for the message: by the
// number in mountinfo or, for file systems with an anonymous number (btrfs), by the node
// named as its source and every other device of the same file system.
const Member* MemberUnder(SystemFiles& files, const std::vector<Member>& members, const Mount& mount,
                          std::string* described) {
    if (const Member* member = FindMember(members, mount.device)) {
        *described = Describe(*member, mount.source);
        return member;
    }
    DeviceNumber sourceDevice;
    if (!mount.source.starts_with('/') || !files.BlockDeviceNumber(mount.source, &sourceDevice)) return nullptr;
    if (const Member* member = FindMember(members, sourceDevice)) {
        *described = Describe(*member, mount.source);
        return member;
    }
    if (mount.type != "btrfs") return nullptr;
    for (const DeviceNumber number : DevicesOfFileSystemOn(files, sourceDevice)) {
        if (const Member* member = FindMember(members, number)) {
            *described = member->name + ", a device of the btrfs file system of " + mount.source + ",";
            return member;
        }
    }
    return nullptr;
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
    RealFileFinder finder(files, mounts);
    FamilyWalk walk(files, finder, &members, &holds, &problem);
    if (!walk.Collect(device, devicePath)) return Unknown(problem);

    // Most serious use first: the running system's root, then memory, then any mount.
    std::string described;
    for (const Mount& mount : mounts) {
        if (mount.point != "/") continue;
        if (MemberUnder(files, members, mount, &described)) {
            return {GuardVerdict::RootFileSystem, described + " holds the root file system"};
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
            if (MemberUnder(files, members, *mount, &described)) {
                return {GuardVerdict::Swap, described + " holds the swap file " + swap.path};
            }
        }
    }
    for (const Mount& mount : mounts) {
        if (MemberUnder(files, members, mount, &described)) {
            return {GuardVerdict::Mounted, described + " is mounted on " + mount.point};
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
    if (!walk.UnsettledReason().empty()) return {GuardVerdict::Unsettled, walk.UnsettledReason()};
    return {GuardVerdict::Allowed, ""};
}

GuardDecision JudgeWriteFile(SystemFiles& files, const OpenedFile& file, const std::string& path) {
    std::string text;
    std::string problem;
    if (!files.ReadText(MountInfoPath, &text)) return Unknown("cannot read " + MountInfoPath);
    std::vector<Mount> mounts;
    if (!ParseMountInfo(text, &mounts, &problem)) return Unknown(problem);
    RealFileFinder finder(files, mounts);

    std::vector<Member> members;
    std::vector<Hold> holds;
    FamilyWalk walk(files, finder, &members, &holds, &problem);
    std::vector<BoundLoop> loops;
    if (!walk.FileLoops(&loops)) return Unknown(problem);
    for (const BoundLoop& loop : loops) {
        if (loop.backing.file == file.identity) {
            return {GuardVerdict::BacksLoop, path + " is the image behind the loop device " + loop.name};
        }
    }
    const RealFiles target = finder.Find(file.identity, file.name);
    std::string unsettledReason;
    for (const BoundLoop& loop : loops) {
        const RealFiles image = finder.Find(loop.backing.file, loop.imageName);
        const RealFiles* unsettled = nullptr;
        const SharedBytes shared = CompareRealFiles(target, image, &unsettled);
        if (shared == SharedBytes::Yes) {
            const std::string& through = image.through.empty() ? target.through : image.through;
            return {GuardVerdict::BacksLoop,
                    path + " is the image behind the loop device " + loop.name + " (through " + through + ")"};
        }
        if (shared == SharedBytes::Unknown && unsettledReason.empty()) {
            unsettledReason = "cannot tell whether " + path + " is the image behind the loop device " + loop.name +
                              ": " + (unsettled == &target ? path + " is a file " : loop.name + " stands on a file ") +
                              unsettled->why;
        }
    }

    if (!files.ReadText(SwapsPath, &text)) return Unknown("cannot read " + SwapsPath);
    std::vector<SwapArea> swaps;
    if (!ParseSwaps(text, &swaps, &problem)) return Unknown(problem);
    // The swap list's names are only those the files had when swap was turned on, as
    // seen from here: a name may lead elsewhere now (a bind mount, another namespace).
    // The kernel's own answer does not depend on names; the names serve the message,
    // and an overlay's layers, which the kernel's answer for the overlay's file does not
    // reach.
    for (const SwapArea& swap : swaps) {
        FileIdentity swapFile;
        if (!swap.isFile || !files.FileAt(swap.path, &swapFile)) continue;
        const RealFiles* unsettled = nullptr;
        if (CompareRealFiles(target, finder.Find(swapFile, swap.path), &unsettled) == SharedBytes::Yes) {
            return {GuardVerdict::Swap, path + " is in use as the swap file " + swap.path};
        }
    }
    if (file.swap == SwapAnswer::Swap) return {GuardVerdict::Swap, path + " is in use as a swap file"};
    if (!unsettledReason.empty()) return {GuardVerdict::Unsettled, unsettledReason};
    return {GuardVerdict::Allowed, ""};
}

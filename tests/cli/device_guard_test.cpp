#include "cli/device_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// An in-memory /proc, /sys and /dev. sysfs is laid out as the kernel lays it out: each
// device's directory lives under /sys/devices, a partition's inside its disk's, and
// /sys/dev/block/M:m, /sys/class/block/<name> and holders/<name> are links to them.
class FakeSystem final : public SystemFiles {
public:
    FakeSystem() {
        AddDisk("vda", {254, 0});
        SetMounts({Mount(21, {0, 20}, "/proc", "proc", "proc"), Mount(22, {0, 21}, "/sys", "sysfs", "sysfs"),
                   Mount(27, {254, 0}, "/", "/dev/vda"), Mount(28, {0, 25}, "/tmp", "tmpfs", "tmpfs")});
        SetSwaps({});
    }

    bool ReadText(const std::string& path, std::string* text) override {
        const std::string real = Resolve(path);
        if (unreadable.count(path) != 0 || unreadable.count(real) != 0) return false;
        const auto file = files.find(real);
        if (file == files.end()) return false;
        *text = file->second;
        return true;
    }

    bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
        const std::string real = Resolve(path);
        if (unreadable.count(path) != 0 || unreadable.count(real) != 0) return false;
        std::set<std::string> children;
        const std::string prefix = real + "/";
        const auto collect = [&](const std::string& key) {
            if (key.compare(0, prefix.size(), prefix) != 0) return;
            children.insert(key.substr(prefix.size(), key.find('/', prefix.size()) - prefix.size()));
        };
        for (const auto& [key, text] : files) collect(key);
        for (const auto& [key, target] : links) collect(key);
        for (const std::string& key : directories) collect(key);
        if (children.empty() && directories.count(real) == 0) return false;
        names->assign(children.begin(), children.end());
        return true;
    }

    bool BlockDeviceNumber(const std::string& path, DeviceNumber* number) override {
        const auto node = nodes.find(path);
        if (node == nodes.end()) return false;
        *number = node->second;
        return true;
    }

    static std::string Mount(int id, DeviceNumber device, const std::string& point, const std::string& source,
                             const std::string& type = "ext4") {
        return std::to_string(id) + " 1 " + Number(device) + " / " + point + " rw,relatime shared:" + std::to_string(id) +
               " - " + type + " " + source + " rw\n";
    }
    void SetMounts(const std::vector<std::string>& lines) {
        std::string& text = files["/proc/self/mountinfo"];
        text.clear();
        for (const std::string& line : lines) text += line;
    }
    void AddMount(const std::string& line) { files["/proc/self/mountinfo"] += line; }

    void SetSwaps(const std::vector<std::string>& lines) {
        std::string& text = files["/proc/swaps"];
        text = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
        for (const std::string& line : lines) text += line + "\n";
    }

    void AddDisk(const std::string& name, DeviceNumber number) {
        AddDevice("/sys/devices/pci0000:00/block/" + name, name, number);
        // What a real disk directory also holds: entries that are not partitions.
        files[Directory(name) + "/size"] = "2048\n";
        files[Directory(name) + "/queue/rotational"] = "0\n";
        directories.insert(Directory(name) + "/power");
    }
    void AddPartition(const std::string& disk, const std::string& name, DeviceNumber number) {
        const std::string directory = Directory(disk) + "/" + name;
        AddDevice(directory, name, number);
        files[directory + "/partition"] = "1\n";
    }
    // `name` (device-mapper, md) is built on `lower`.
    void AddHolder(const std::string& lower, const std::string& name, DeviceNumber number) {
        const std::string directory = "/sys/devices/virtual/block/" + name;
        if (files.count(directory + "/dev") == 0) AddDevice(directory, name, number);
        links[Directory(lower) + "/holders/" + name] = directory;
        links[directory + "/slaves/" + lower] = Directory(lower);
    }
    void AddLoop(const std::string& name, DeviceNumber number, const std::string& backingFile) {
        AddDevice("/sys/devices/virtual/block/" + name, name, number);
        files[Directory(name) + "/loop/backing_file"] = backingFile + "\n";
    }
    std::string Directory(const std::string& name) { return Resolve("/sys/class/block/" + name); }

    std::map<std::string, std::string> files;
    std::map<std::string, std::string> links;  // link path -> absolute target
    std::set<std::string> directories;         // ones that may be empty
    std::map<std::string, DeviceNumber> nodes;
    std::set<std::string> unreadable;

private:
    static std::string Number(DeviceNumber number) {
        return std::to_string(number.major) + ":" + std::to_string(number.minor);
    }

    void AddDevice(const std::string& directory, const std::string& name, DeviceNumber number) {
        files[directory + "/dev"] = Number(number) + "\n";
        files[directory + "/uevent"] = "DEVNAME=" + name + "\n";
        directories.insert(directory + "/holders");
        links["/sys/class/block/" + name] = directory;
        links["/sys/dev/block/" + Number(number)] = directory;
        links[directory + "/subsystem"] = "/sys/class/block";
        nodes["/dev/" + name] = number;
    }

    std::string Resolve(std::string path) const {
        for (int hops = 0; hops < 40; ++hops) {
            bool followed = false;
            for (const auto& [link, target] : links) {
                if (path == link || path.compare(0, link.size() + 1, link + "/") == 0) {
                    path = target + path.substr(link.size());
                    followed = true;
                    break;
                }
            }
            if (!followed) break;
        }
        return path;
    }
};

// A second disk, sdb, with three partitions; nothing on it is in use yet.
void AddDiskSdb(FakeSystem& system) {
    system.AddDisk("sdb", {8, 16});
    system.AddPartition("sdb", "sdb1", {8, 17});
    system.AddPartition("sdb", "sdb2", {8, 18});
    system.AddPartition("sdb", "sdb3", {8, 19});
}

struct Case {
    const char* name;
    std::function<void(FakeSystem&)> arrange;
    const char* target;  // a node in the fake /dev
    GuardVerdict verdict;
    const char* reason;
};

GuardDecision Judge(FakeSystem& system, const std::string& target) {
    return JudgeWriteTarget(system, system.nodes.at(target), target);
}

void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    AddDiskSdb(system);
    c.arrange(system);
    const GuardDecision decision = Judge(system, c.target);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.reason, c.reason);
}

TEST(JudgeWriteTarget, UsesOfTheDiskOrAnythingOnIt) {
    const Case cases[] = {
        {"nothing on the disk is in use", [](FakeSystem&) {}, "/dev/sdb", GuardVerdict::Allowed, ""},
        {"a partition is mounted",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2")); }, "/dev/sdb",
         GuardVerdict::Mounted, "/dev/sdb2 is mounted on /home"},
        {"the whole disk is mounted",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 16}, "/mnt/whole", "/dev/sdb")); }, "/dev/sdb",
         GuardVerdict::Mounted, "/dev/sdb is mounted on /mnt/whole"},
        {"the first mount of the family in the table is named",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 19}, "/srv", "/dev/sdb3"));
             s.AddMount(FakeSystem::Mount(41, {8, 17}, "/boot", "/dev/sdb1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb3 is mounted on /srv"},
        {"a partition is swap", [](FakeSystem& s) { s.SetSwaps({"/dev/sdb3 partition\t1048572\t0\t-2"}); },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"swap outranks a mount",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
             s.SetSwaps({"/dev/sdb3                               partition\t1048572\t\t0\t\t-2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"a swap node missing from /dev is found by its sysfs name",
         [](FakeSystem& s) {
             s.nodes.erase("/dev/sdb3");
             s.SetSwaps({"/dev/sdb3 partition 1048572 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"a swap file on a mounted partition",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/data", "/dev/sdb2"));
             s.SetSwaps({"/data/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /data/swapfile"},
        {"a swap file belongs to the innermost mount above it",
         [](FakeSystem& s) {
             s.AddDisk("sdc", {8, 32});
             s.AddMount(FakeSystem::Mount(40, {8, 17}, "/srv", "/dev/sdb1"));
             s.AddMount(FakeSystem::Mount(41, {8, 32}, "/srv/data", "/dev/sdc"));
             s.SetSwaps({"/srv/data/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb1 is mounted on /srv"},
        {"a mount point holds only paths below it, not ones sharing its prefix",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 17}, "/srv/data", "/dev/sdb1"));
             s.SetSwaps({"/srv/database/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb1 is mounted on /srv/data"},
        {"a swap file on another disk does not count",
         [](FakeSystem& s) { s.SetSwaps({"/swapfile file 524284 0 -2"}); }, "/dev/sdb", GuardVerdict::Allowed, ""},
        {"a swap file deleted while in use still counts",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/data", "/dev/sdb2"));
             s.SetSwaps({"/data/swapfile\\040(deleted) file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /data/swapfile (deleted)"},
        {"root on a partition",
         [](FakeSystem& s) {
             s.SetMounts({FakeSystem::Mount(21, {0, 20}, "/proc", "proc", "proc"),
                          FakeSystem::Mount(27, {8, 18}, "/", "/dev/sdb2"),
                          FakeSystem::Mount(28, {8, 17}, "/boot", "/dev/sdb1")});
             s.SetSwaps({"/dev/sdb3 partition 1048572 0 -2"});
         },
         "/dev/sdb", GuardVerdict::RootFileSystem, "/dev/sdb2 holds the root file system"},
        {"root named by an alias that is no node here",
         [](FakeSystem& s) { s.SetMounts({FakeSystem::Mount(27, {8, 18}, "/", "/dev/root")}); }, "/dev/sdb",
         GuardVerdict::RootFileSystem, "/dev/sdb2 (/dev/root) holds the root file system"},
        {"the disk holding root, named as the user typed it",
         [](FakeSystem& s) { s.nodes["/dev/disk/by-path/virtio-pci-0000:00:02.0"] = {254, 0}; },
         "/dev/disk/by-path/virtio-pci-0000:00:02.0", GuardVerdict::RootFileSystem,
         "/dev/disk/by-path/virtio-pci-0000:00:02.0 (/dev/vda) holds the root file system"},
        {"a file system with an anonymous device number, found by its source",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {0, 45}, "/pool", "/dev/sdb1", "btrfs")); }, "/dev/sdb",
         GuardVerdict::Mounted, "/dev/sdb1 is mounted on /pool"},
        {"mounts of other devices with the same minor number do not count",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {9, 16}, "/a", "/dev/md16"));
             s.AddMount(FakeSystem::Mount(41, {8, 160}, "/b", "/dev/sdk"));
             s.SetSwaps({"/dev/zram0 partition 1048572 0 100"});
             s.AddDisk("zram0", {253, 0});
         },
         "/dev/sdb", GuardVerdict::Allowed, ""},
    };
    for (const Case& c : cases) Check(c);
}

TEST(JudgeWriteTarget, DevicesBuiltOnTheDisk) {
    const Case cases[] = {
        {"a mounted logical volume on a partition",
         [](FakeSystem& s) {
             s.AddHolder("sdb2", "dm-0", {253, 0});
             s.nodes["/dev/mapper/vg-home"] = {253, 0};
             s.AddMount(FakeSystem::Mount(40, {253, 0}, "/home", "/dev/mapper/vg-home"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/dm-0 (/dev/mapper/vg-home) is mounted on /home"},
        {"a logical volume on a raid array on two partitions of different disks",
         [](FakeSystem& s) {
             s.AddDisk("sdc", {8, 32});
             s.AddPartition("sdc", "sdc1", {8, 33});
             s.AddHolder("sdb1", "md0", {9, 0});
             s.AddHolder("sdc1", "md0", {9, 0});
             s.AddHolder("md0", "dm-3", {253, 3});
             s.AddMount(FakeSystem::Mount(40, {253, 3}, "/var", "/dev/mapper/vg-var"));
         },
         "/dev/sdc", GuardVerdict::Mounted, "/dev/dm-3 (/dev/mapper/vg-var) is mounted on /var"},
        {"a partition of a raid array built on the disk is swap",
         [](FakeSystem& s) {
             s.AddHolder("sdb1", "md127", {9, 127});
             s.AddPartition("md127", "md127p2", {259, 4});
             s.SetSwaps({"/dev/md127p2 partition 1048572 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/md127p2 is in use as swap"},
        {"an unmounted logical volume leaves the disk free",
         [](FakeSystem& s) { s.AddHolder("sdb2", "dm-0", {253, 0}); }, "/dev/sdb", GuardVerdict::Allowed, ""},
        {"a loop device over the disk itself is mounted",
         [](FakeSystem& s) {
             s.AddLoop("loop1", {7, 1}, "/dev/sdb");
             s.AddMount(FakeSystem::Mount(40, {7, 1}, "/mnt/loop", "/dev/loop1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/loop1 is mounted on /mnt/loop"},
        {"a loop over a loop over a partition is mounted",
         [](FakeSystem& s) {
             s.AddLoop("loop1", {7, 1}, "/dev/loop5");  // listed before the loop it sits on
             s.AddLoop("loop5", {7, 5}, "/dev/sdb3");
             s.AddMount(FakeSystem::Mount(40, {7, 1}, "/mnt/inner", "/dev/loop1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/loop1 is mounted on /mnt/inner"},
        {"a loop over an image file elsewhere does not count",
         [](FakeSystem& s) {
             s.AddLoop("loop0", {7, 0}, "/images/disk.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/sdb", GuardVerdict::Allowed, ""},
        {"the target is a mounted loop device",
         [](FakeSystem& s) {
             s.AddLoop("loop0", {7, 0}, "/images/disk.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop0", GuardVerdict::Mounted, "/dev/loop0 is mounted on /mnt/image"},
        {"a sysfs name with '!' is the node path with '/'",
         [](FakeSystem& s) {
             s.AddHolder("sdb1", "cciss!c0d0", {104, 0});
             s.AddMount(FakeSystem::Mount(40, {104, 0}, "/opt", "none", "xfs"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/cciss/c0d0 is mounted on /opt"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(JudgeWriteTarget, APartitionCountsOnlyItselfAndWhatIsBuiltOnIt) {
    const Case cases[] = {
        {"its siblings are mounted and swap",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
             s.SetSwaps({"/dev/sdb3 partition 1048572 0 -2"});
         },
         "/dev/sdb1", GuardVerdict::Allowed, ""},
        {"it is mounted", [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 17}, "/boot", "/dev/sdb1")); },
         "/dev/sdb1", GuardVerdict::Mounted, "/dev/sdb1 is mounted on /boot"},
        {"a volume built on it is mounted",
         [](FakeSystem& s) {
             s.AddHolder("sdb1", "dm-1", {253, 1});
             s.AddMount(FakeSystem::Mount(40, {253, 1}, "/var", "/dev/mapper/vg-var"));
         },
         "/dev/sdb1", GuardVerdict::Mounted, "/dev/dm-1 (/dev/mapper/vg-var) is mounted on /var"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(JudgeWriteTarget, PathsWithEscapedCharacters) {
    const Case cases[] = {
        {"blank, tab and backslash in a mount point",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 18}, "/media/my\\040disk\\011a\\134b", "/dev/sdb2")); },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /media/my disk\ta\\b"},
        {"a backslash that starts no octal sequence is kept",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 18}, "/media/a\\9b\\04", "/dev/sdb2")); },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /media/a\\9b\\04"},
        {"a source with a blank",
         [](FakeSystem& s) {
             s.nodes["/dev/disk/by-label/my disk"] = {8, 18};
             s.AddMount(FakeSystem::Mount(40, {0, 50}, "/media/x", "/dev/disk/by-label/my\\040disk", "btrfs"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 (/dev/disk/by-label/my disk) is mounted on /media/x"},
        {"a swap file with a blank in its path",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/my\\040data", "/dev/sdb2"));
             s.SetSwaps({"/my\\040data/swap\\040file file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /my data/swap file"},
        {"a mount with optional fields and no super options",
         [](FakeSystem& s) {
             s.AddMount("40 27 8:18 / /home rw,relatime shared:5 master:1 propagate_from:1 - ext4 /dev/sdb2\n");
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /home"},
    };
    for (const Case& c : cases) Check(c);
}

TEST(JudgeWriteTarget, TablesThatCannotBeReadRefuseTheWrite) {
    const Case cases[] = {
        {"mountinfo unreadable", [](FakeSystem& s) { s.unreadable.insert("/proc/self/mountinfo"); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot read /proc/self/mountinfo"},
        {"mountinfo empty", [](FakeSystem& s) { s.SetMounts({}); }, "/dev/sdb", GuardVerdict::Unknown,
         "/proc/self/mountinfo lists no mounts"},
        {"a mountinfo line without its separator",
         [](FakeSystem& s) { s.AddMount("40 27 8:18 / /home rw,relatime shared:5 ext4 /dev/sdb2 rw\n"); }, "/dev/sdb",
         GuardVerdict::Unknown, "/proc/self/mountinfo line 5 is not understood"},
        {"a mountinfo line with a bad device number",
         [](FakeSystem& s) { s.AddMount("40 27 8-18 / /home rw - ext4 /dev/sdb2 rw\n"); }, "/dev/sdb",
         GuardVerdict::Unknown, "/proc/self/mountinfo line 5 is not understood"},
        {"a cut mountinfo line", [](FakeSystem& s) { s.AddMount("40 27 8:18 / /ho"); }, "/dev/sdb",
         GuardVerdict::Unknown, "/proc/self/mountinfo line 5 is not understood"},
        {"swaps unreadable", [](FakeSystem& s) { s.unreadable.insert("/proc/swaps"); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot read /proc/swaps"},
        {"a swaps line with one column", [](FakeSystem& s) { s.SetSwaps({"/dev/sdb3"}); }, "/dev/sdb",
         GuardVerdict::Unknown, "/proc/swaps line 2 is not understood"},
        {"a swap device found nowhere",
         [](FakeSystem& s) { s.SetSwaps({"/dev/gone1 partition 1048572 0 -2"}); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot find the device of the swap area /dev/gone1"},
        {"a swap file under no mount", [](FakeSystem& s) { s.SetSwaps({"swapfile file 524284 0 -2"}); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot find the file system holding the swap file swapfile"},
        {"the target unknown to sysfs", [](FakeSystem& s) { s.nodes["/dev/ghost"] = {8, 240}; }, "/dev/ghost",
         GuardVerdict::Unknown, "cannot list /sys/dev/block/8:240"},
        {"a holders directory unreadable",
         [](FakeSystem& s) { s.unreadable.insert(s.Directory("sdb2") + "/holders"); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot list /sys/dev/block/8:18/holders"},
        {"a holder's device number unreadable",
         [](FakeSystem& s) {
             s.AddHolder("sdb2", "dm-0", {253, 0});
             s.unreadable.insert(s.Directory("dm-0") + "/dev");
         },
         "/dev/sdb", GuardVerdict::Unknown, "cannot read the device number in /sys/dev/block/8:18/holders/dm-0/dev"},
        {"a partition's device number garbled",
         [](FakeSystem& s) { s.files[s.Directory("sdb3") + "/dev"] = "8:\n"; }, "/dev/sdb", GuardVerdict::Unknown,
         "cannot read the device number in /sys/dev/block/8:16/sdb3/dev"},
        {"the list of block devices unreadable", [](FakeSystem& s) { s.unreadable.insert("/sys/class/block"); },
         "/dev/sdb", GuardVerdict::Unknown, "cannot list /sys/class/block"},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace

/*
 * Checks the decisions of JudgeWriteTarget and JudgeWriteFile, and the parsing of OverlayLayers,
 * without touching a real device. The judging tests build a fresh FakeSystem with a root disk vda
 * and a second disk sdb, change its maps, and let the guard read them back through the SystemFiles
 * overrides; table rows then compare both the verdict and the exact reason text. The Add helpers
 * write sysfs files and links, and file reads and directory listings follow those links as the
 * kernel would. Order matters while arranging, because helpers look up what earlier ones
 * registered: a disk comes before its partitions, and a lower device before its holder.
 */
#include "cli/device_guard.h"
#include "cli/real_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

    // Fails when either the path as asked or the path it resolves to is marked unreadable. Rows
    // can therefore block a file by its real directory while the guard asks for it through a link
    // such as /sys/dev/block/8:18.
    bool ReadText(const std::string& path, std::string* text) override {
        const std::string real = Resolve(path);
        if (unreadable.count(path) != 0 || unreadable.count(real) != 0) return false;
        const auto file = files.find(real);
        if (file == files.end()) return false;
        *text = file->second;
        return true;
    }

    // Directories are not stored as listings: the children are derived from every key that lies
    // below the resolved path. The set merges keys sharing a first name and sorts the result, so
    // names come back in alphabetical order, not in the order they were added.
    bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
        const std::string real = Resolve(path);
        if (unreadable.count(path) != 0 || unreadable.count(real) != 0) return false;
        std::set<std::string> children;
        const std::string prefix = real + "/";
        // Takes the first name after the prefix. Below .../block/sdb/, the key
        // .../block/sdb/sdb1/dev gives "sdb1". For a key with no further slash, find returns npos;
        // npos minus the prefix length is still longer than what is left, so substr takes the
        // whole rest.
        const auto collect = [&](const std::string& key) {
            if (key.compare(0, prefix.size(), prefix) != 0) return;
            children.insert(key.substr(prefix.size(), key.find('/', prefix.size()) - prefix.size()));
        };
        for (const auto& [key, text] : files) collect(key);
        for (const auto& [key, target] : links) collect(key);
        for (const std::string& key : directories) collect(key);
        // An existing but empty directory succeeds with no names, while a missing one fails. Only
        // `directories` can tell them apart, which is why empty holders and slaves directories are
        // entered there.
        if (children.empty() && directories.count(real) == 0) return false;
        names->assign(children.begin(), children.end());
        return true;
    }

    // Looks the node up exactly as written, without Resolve. An alias such as /dev/mapper/vg-home
    // is thus a second entry with the same number, not a link.
    bool BlockDeviceNumber(const std::string& path, DeviceNumber* number) override {
        const auto node = nodes.find(path);
        if (node == nodes.end()) return false;
        *number = node->second;
        return true;
    }

    // An absent entry stands for a file that cannot be examined. Paths are matched literally, so a
    // row has to register each name under which the guard may look.
    bool FileAt(const std::string& path, FileIdentity* file) override {
        const auto found = fileIds.find(path);
        if (found == fileIds.end()) return false;
        *file = found->second;
        return true;
    }

    // Answers only for a loop that is bound and whose sysfs number equals the one asked for. The
    // bound check comes first: `files.at` throws for a device that was never added, and the short
    // circuit keeps it from running when the loop is not in `loops`.
    bool LoopStatus(const std::string& sysfsName, DeviceNumber number, LoopBacking* backing) override {
        const auto loop = loops.find(sysfsName);
        if (loop == loops.end() || !(files.at(Directory(sysfsName) + "/dev") == Number(number) + "\n")) return false;
        *backing = loop->second;
        return true;
    }

    // Records the path before answering, so refused and failed probes appear in `probed` too. A
    // missing node and a node with another number both give ENOENT; the number is compared so that
    // a name now leading to a different device is not taken for the one meant.
    int ProbeExclusive(const std::string& nodePath, DeviceNumber number) override {
        probed.push_back(nodePath);
        const auto node = nodes.find(nodePath);
        if (node == nodes.end() || !(node->second == number)) return ENOENT;
        return busy.count(nodePath) != 0 ? EBUSY : 0;
    }

    // The common case: a mount of a whole file system, with "/" as its root within that file
    // system and plain "rw" as super options.
    static std::string Mount(int id, DeviceNumber device, const std::string& point, const std::string& source,
                             const std::string& type = "ext4") {
        return MountOf(id, device, "/", point, source, type, "rw");
    }
    // Builds one mountinfo line. Mount(40, {8, 18}, "/home", "/dev/sdb2") becomes "40 1 8:18 /
    // /home rw,relatime shared:40 - ext4 /dev/sdb2 rw". Nothing is escaped here: a path with a
    // blank has to be passed as \040 already, or the fields would shift.
    static std::string MountOf(int id, DeviceNumber device, const std::string& root, const std::string& point,
                               const std::string& source, const std::string& type, const std::string& superOptions) {
        return std::to_string(id) + " 1 " + Number(device) + " " + root + " " + point + " rw,relatime shared:" +
               std::to_string(id) + " - " + type + " " + source + " " + superOptions + "\n";
    }
    // Replaces the whole table, including the root mount on vda. An empty list leaves a readable
    // file without any lines, which is a different failure from an unreadable one.
    void SetMounts(const std::vector<std::string>& lines) {
        std::string& text = files["/proc/self/mountinfo"];
        text.clear();
        for (const std::string& line : lines) text += line;
    }
    // Appends the text untouched, so the caller supplies the newline. That lets a row append a
    // line cut off in the middle.
    void AddMount(const std::string& line) { files["/proc/self/mountinfo"] += line; }

    // Replaces the entries but keeps the header line. Unlike AddMount, it adds the newline to each
    // entry itself.
    void SetSwaps(const std::vector<std::string>& lines) {
        std::string& text = files["/proc/swaps"];
        text = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
        for (const std::string& line : lines) text += line + "\n";
    }

    // AddDevice has to run first: Directory finds the disk through the class link which AddDevice
    // creates.
    void AddDisk(const std::string& name, DeviceNumber number) {
        AddDevice("/sys/devices/pci0000:00/block/" + name, name, number);
        directories.insert(Directory(name) + "/slaves");
        // What a real disk directory also holds: entries that are not partitions.
        files[Directory(name) + "/size"] = "2048\n";
        files[Directory(name) + "/queue/rotational"] = "0\n";
        directories.insert(Directory(name) + "/power");
    }
    // The partition's directory is nested in its disk's, and its `partition` file marks it as one.
    // The disk must already be registered, since an unknown name would resolve to the class path
    // itself and the partition would be filed there. A raid array can serve as the disk too.
    void AddPartition(const std::string& disk, const std::string& name, DeviceNumber number) {
        const std::string directory = Directory(disk) + "/" + name;
        AddDevice(directory, name, number);
        files[directory + "/partition"] = "1\n";
    }
    // `name` (device-mapper, md) is built on `lower`.
    void AddHolder(const std::string& lower, const std::string& name, DeviceNumber number) {
        const std::string directory = "/sys/devices/virtual/block/" + name;
        // An array on several devices calls this once per lower device. md0 on sdb1 and sdc1 is
        // created by the first call; the second only adds the links to sdc1.
        if (files.count(directory + "/dev") == 0) AddDevice(directory, name, number);
        directories.insert(directory + "/slaves");
        // The relation is stored in both directions: the holders link leads up from the lower
        // device, and the slaves link leads down from the new one. A row that removes one leaves
        // the other in place.
        links[Directory(lower) + "/holders/" + name] = directory;
        links[directory + "/slaves/" + lower] = Directory(lower);
    }
    // A loop device over block device `backing`, as the loop driver reports it.
    void AddLoop(const std::string& name, DeviceNumber number, DeviceNumber backing) {
        // The first pair identifies the backing node itself and the second the device it stands
        // for. The inode is derived from the minor number, 1001 for loop1 and 1005 for loop5, so
        // that loops with different minors are not mistaken for loops over one file.
        AddLoopOver(name, number, {{{0, 5}, 1000u + number.minor}, backing}, "/dev/backing-node");
    }
    // A loop device over an image file.
    void AddFileLoop(const std::string& name, DeviceNumber number, FileIdentity image, const std::string& path) {
        // Device 0:0 says that the backing is a regular file, so only the image's identity ties
        // this loop to anything. `path` merely becomes the backing name in sysfs and need not
        // match the identity.
        AddLoopOver(name, number, {image, {0, 0}}, path);
    }
    void AddLoopOver(const std::string& name, DeviceNumber number, LoopBacking backing, const std::string& path) {
        AddDevice("/sys/devices/virtual/block/" + name, name, number);
        directories.insert(Directory(name) + "/slaves");
        // The path the loop was set up with; the guard never trusts it.
        files[Directory(name) + "/loop/backing_file"] = path + "\n";
        // The driver's answer is kept apart from the sysfs entries. Erasing it leaves a loop that
        // sysfs still shows with a backing file but that LoopStatus cannot describe.
        loops[name] = backing;
    }
    // Gives the real directory under /sys/devices, which is the form the keys of `files` and
    // `directories` need. For a name that was never added there is no link to follow, and the
    // class path comes back unchanged.
    std::string Directory(const std::string& name) { return Resolve("/sys/class/block/" + name); }

    // Keys are link-free paths, because ReadText searches after resolving. An entry filed below a
    // link's own path would not be found.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> links;  // link path -> absolute target
    std::set<std::string> directories;         // ones that may be empty
    std::map<std::string, DeviceNumber> nodes;
    // Holds paths as asked for or as resolved; either form blocks reading and listing.
    std::set<std::string> unreadable;
    std::map<std::string, FileIdentity> fileIds;  // regular files by path
    std::map<std::string, LoopBacking> loops;     // bound loops by sysfs name
    std::set<std::string> busy;                   // nodes that refuse an exclusive open
    std::vector<std::string> probed;              // nodes probed, in order

    // The "major:minor" form without a newline, such as "8:17". It serves as link name, as
    // mountinfo field and, with a newline added, as the content of a dev file.
    static std::string Number(DeviceNumber number) {
        return std::to_string(number.major) + ":" + std::to_string(number.minor);
    }

    // Registers one device under all its names at once: the links by name and by number lead to
    // the same directory, and the /dev node carries the same number. The guard can start from any
    // of them and reach the same files.
    void AddDevice(const std::string& directory, const std::string& name, DeviceNumber number) {
        files[directory + "/dev"] = Number(number) + "\n";
        files[directory + "/uevent"] = "DEVNAME=" + name + "\n";
        directories.insert(directory + "/holders");
        links["/sys/class/block/" + name] = directory;
        links["/sys/dev/block/" + Number(number)] = directory;
        // This puts an entry that is no partition, and that leads out of the device, into the
        // listing of each device directory. A walk that took every child for a partition would
        // stumble over it.
        links[directory + "/subsystem"] = "/sys/class/block";
        nodes["/dev/" + name] = number;
    }

    // As the kernel walks a path: one name at a time, following a link as soon as a
    // name is one, so that ".." leads to the parent of where the link led.
    std::string Resolve(const std::string& path) const {
        std::string resolved;
        std::vector<std::string> rest;
        // Starting at 1 skips the leading slash. For "/a/b", of length 4, the names are [1,2) and
        // [3,4); the next start is 5 and the loop ends. The min turns npos into the end of the
        // path for the last name.
        for (size_t start = 1; start <= path.size();) {
            const size_t end = std::min(path.find('/', start), path.size());
            rest.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        // The next name to walk is now at the back, where it can be popped cheaply and where a
        // link's names can be put in front of what is still to come.
        std::reverse(rest.begin(), rest.end());
        // The limit counts names walked, not links followed. It makes a link that leads back to
        // itself end the walk instead of hanging the test.
        for (int hops = 0; !rest.empty() && hops < 1000; ++hops) {
            const std::string name = rest.back();
            rest.pop_back();
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                // At the root `resolved` is empty, rfind gives npos and the result stays empty, so
                // ".." cannot climb above "/".
                resolved = resolved.substr(0, resolved.rfind('/'));
                continue;
            }
            // For /sys/class/block/sdb1/../dev the name sdb1 is a link to .../block/sdb/sdb1. The
            // ".." that follows then leads to .../block/sdb, and the result is the disk's dev
            // file, not something in /sys/class/block.
            resolved += "/" + name;
            const auto link = links.find(resolved);
            if (link == links.end()) continue;
            // Walk the link's target from the root, then what was left.
            resolved.clear();
            const std::string& target = link->second;
            std::vector<std::string> names;
            for (size_t start = 1; start <= target.size();) {
                const size_t end = std::min(target.find('/', start), target.size());
                names.push_back(target.substr(start, end - start));
                start = end + 1;
            }
            // Inserted in reverse, so that the target's first name is popped next and the unwalked
            // rest of the original path stays beneath it.
            rest.insert(rest.end(), names.rbegin(), names.rend());
        }
        return resolved.empty() ? "/" : resolved;
    }
};

// A second disk, sdb, with three partitions; nothing on it is in use yet.
void AddDiskSdb(FakeSystem& system) {
    // These numbers are repeated throughout the rows: 8:16 is the disk and 8:17 to 8:19 are sdb1
    // to sdb3. Reason texts that quote paths under /sys/dev/block depend on them as well.
    system.AddDisk("sdb", {8, 16});
    system.AddPartition("sdb", "sdb1", {8, 17});
    system.AddPartition("sdb", "sdb2", {8, 18});
    system.AddPartition("sdb", "sdb3", {8, 19});
}

// One row of a device table. The reason is compared in full, so a change of wording in the guard
// shows up here; an allowed target has an empty reason.
struct Case {
    const char* name;
    std::function<void(FakeSystem&)> arrange;
    const char* target;  // a node in the fake /dev
    GuardVerdict verdict;
    std::string reason;
};

// The target has to be in `nodes` once arranging is done, or `at` throws. Its path is passed along
// as the name the user typed, which the reason text may quote.
GuardDecision Judge(FakeSystem& system, const std::string& target) {
    return JudgeWriteTarget(system, system.nodes.at(target), target);
}

// sdb is added before the row's own changes, so a row can extend it, override its files or remove
// its nodes. The system is new for each row, and nothing carries over.
void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    AddDiskSdb(system);
    c.arrange(system);
    const GuardDecision decision = Judge(system, c.target);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.reason, c.reason);
}

// Covers uses visible in the mount and swap tables, on the disk or on its partitions. Where
// several apply, the rows fix the ranking: the root file system comes before swap, and swap before
// an ordinary mount.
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
             // sdb3 is listed ahead of sdb1 on purpose. Choosing by device name or number would
             // report /boot; choosing by table order reports /srv.
             s.AddMount(FakeSystem::Mount(40, {8, 19}, "/srv", "/dev/sdb3"));
             s.AddMount(FakeSystem::Mount(41, {8, 17}, "/boot", "/dev/sdb1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb3 is mounted on /srv"},
        {"a partition is swap", [](FakeSystem& s) { s.SetSwaps({"/dev/sdb3 partition\t1048572\t0\t-2"}); },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"swap outranks a mount",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
             // Padded with blanks and then tabs, while the previous row separates its columns with
             // tabs alone. Both must split into the same columns.
             s.SetSwaps({"/dev/sdb3                               partition\t1048572\t\t0\t\t-2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"a swap node missing from /dev is found by its sysfs name",
         [](FakeSystem& s) {
             // With the node gone, only /sys/class/block/sdb3 can still turn the swap name into
             // 8:19.
             s.nodes.erase("/dev/sdb3");
             s.SetSwaps({"/dev/sdb3 partition 1048572 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb3 is in use as swap"},
        {"a swap file on a mounted partition",
         [](FakeSystem& s) {
             // A swap file's entry names no device. It is placed by the mount above it: /data is
             // 8:18, so sdb2 holds the file, and the verdict becomes Swap although sdb2 is also
             // mounted.
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/data", "/dev/sdb2"));
             s.SetSwaps({"/data/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /data/swapfile"},
        {"a swap file belongs to the innermost mount above it",
         [](FakeSystem& s) {
             // Both /srv and /srv/data lie above the swap file. The longer one wins, so the file
             // is on sdc, and sdb is left with an ordinary mount.
             s.AddDisk("sdc", {8, 32});
             s.AddMount(FakeSystem::Mount(40, {8, 17}, "/srv", "/dev/sdb1"));
             s.AddMount(FakeSystem::Mount(41, {8, 32}, "/srv/data", "/dev/sdc"));
             s.SetSwaps({"/srv/data/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb1 is mounted on /srv"},
        {"a mount point holds only paths below it, not ones sharing its prefix",
         [](FakeSystem& s) {
             // "/srv/database" begins with the letters of "/srv/data", but the next character is
             // "b" and not a slash. The file therefore belongs to the root mount on vda, and sdb1
             // counts as mounted, not as swap.
             s.AddMount(FakeSystem::Mount(40, {8, 17}, "/srv/data", "/dev/sdb1"));
             s.SetSwaps({"/srv/database/swapfile file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb1 is mounted on /srv/data"},
        {"a swap file on another disk does not count",
         [](FakeSystem& s) { s.SetSwaps({"/swapfile file 524284 0 -2"}); }, "/dev/sdb", GuardVerdict::Allowed, ""},
        {"a swap file deleted while in use still counts",
         [](FakeSystem& s) {
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/data", "/dev/sdb2"));
             // The \040 is decoded to a blank, so the name ends in " (deleted)". No such path has
             // to exist: it still lies below /data, and that is enough to find the device.
             s.SetSwaps({"/data/swapfile\\040(deleted) file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /data/swapfile (deleted)"},
        {"root on a partition",
         [](FakeSystem& s) {
             // Replaces the start table, because a line added to it would leave the root on vda.
             // The same disk also holds /boot and a swap partition, which shows the root file
             // system outranking both.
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
             // Near misses for 8:16: the first device shares only the minor number, and 8:160
             // begins with the same digits. Comparing minors alone, or numbers as text prefixes,
             // would wrongly block sdb.
             s.AddMount(FakeSystem::Mount(40, {9, 16}, "/a", "/dev/md16"));
             s.AddMount(FakeSystem::Mount(41, {8, 160}, "/b", "/dev/sdk"));
             s.SetSwaps({"/dev/zram0 partition 1048572 0 100"});
             // Without this disk the swap entry would lead to no device, and the verdict would be
             // Unknown instead of Allowed.
             s.AddDisk("zram0", {253, 0});
         },
         "/dev/sdb", GuardVerdict::Allowed, ""},
    };
    for (const Case& c : cases) Check(c);
}

// Follows the disk upward through partitions, holders and loops, to any depth. A reason names the
// device by its kernel name and adds the mount's source in brackets where that is another path.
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
             // The path to the mount runs from sdc over sdc1 and md0 to dm-3. The source
             // /dev/mapper/vg-var has no node here, so the number 253:3 alone has to match.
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
             // The partition's number, 259:4, has nothing in common with the array's 9:127. It can
             // only be found as a directory inside md127's own.
             s.AddPartition("md127", "md127p2", {259, 4});
             s.SetSwaps({"/dev/md127p2 partition 1048572 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/md127p2 is in use as swap"},
        {"an unmounted logical volume still holds its partition",
         [](FakeSystem& s) { s.AddHolder("sdb2", "dm-0", {253, 0}); }, "/dev/sdb", GuardVerdict::Held,
         "/dev/sdb2 is held by /dev/dm-0"},
        {"a loop device over the disk itself is mounted",
         [](FakeSystem& s) {
             // Loops leave no entry in the holders directory of the device beneath them. The link
             // from sdb to loop1 exists only in the driver's answer, so the guard has to ask about
             // the loops.
             s.AddLoop("loop1", {7, 1}, {8, 16});
             s.AddMount(FakeSystem::Mount(40, {7, 1}, "/mnt/loop", "/dev/loop1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/loop1 is mounted on /mnt/loop"},
        {"a loop over a loop over a partition is mounted",
         [](FakeSystem& s) {
             // loop1 stands on loop5, yet comes first in the sorted listing. At that moment loop5
             // is not yet known to stand on sdb3, so a single pass that only looks back would miss
             // loop1.
             s.AddLoop("loop1", {7, 1}, {7, 5});  // listed before the loop it sits on
             s.AddLoop("loop5", {7, 5}, {8, 19});
             s.AddMount(FakeSystem::Mount(40, {7, 1}, "/mnt/inner", "/dev/loop1"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/loop1 is mounted on /mnt/inner"},
        {"a loop over an image file elsewhere does not count",
         [](FakeSystem& s) {
             // The image is inode 12 on 254:0, a file on the root disk, so the mounted loop has no
             // tie to sdb.
             s.AddFileLoop("loop0", {7, 0}, {{254, 0}, 12}, "/images/disk.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/sdb", GuardVerdict::Allowed, ""},
        {"the target is a mounted loop device",
         [](FakeSystem& s) {
             s.AddFileLoop("loop0", {7, 0}, {{254, 0}, 12}, "/images/disk.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop0", GuardVerdict::Mounted, "/dev/loop0 is mounted on /mnt/image"},
        {"a sysfs name with '!' is the node path with '/'",
         [](FakeSystem& s) {
             // The mount's source is "none", which names no device. The reason has to build the
             // path from the sysfs name, turning "cciss!c0d0" into /dev/cciss/c0d0.
             s.AddHolder("sdb1", "cciss!c0d0", {104, 0});
             s.AddMount(FakeSystem::Mount(40, {104, 0}, "/opt", "none", "xfs"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/cciss/c0d0 is mounted on /opt"},
    };
    for (const Case& c : cases) Check(c);
}

// A partition is judged more narrowly than its disk: neighbours do not share its bytes, so their
// uses do not count against it.
TEST(JudgeWriteTarget, APartitionCountsOnlyItselfAndWhatIsBuiltOnIt) {
    const Case cases[] = {
        {"its siblings are mounted and swap",
         [](FakeSystem& s) {
             // The same two uses would block /dev/sdb as Swap. For sdb1 they concern 8:18 and 8:19
             // only, and writing to it stays allowed.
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

// The doubled backslashes are C++ escapes, so the tables hold a single one followed by octal
// digits: \040 is 32, a blank; \011 is 9, a tab; \134 is 92, a backslash. Sequences such as \9, or
// \04 at the end, lack three octal digits and pass through unchanged.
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
             // The number 0:50 matches no block device, so the mount is tied to sdb2 by its
             // source. That lookup succeeds only after \040 has been decoded to a blank.
             s.nodes["/dev/disk/by-label/my disk"] = {8, 18};
             s.AddMount(FakeSystem::Mount(40, {0, 50}, "/media/x", "/dev/disk/by-label/my\\040disk", "btrfs"));
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 (/dev/disk/by-label/my disk) is mounted on /media/x"},
        {"a swap file with a blank in its path",
         [](FakeSystem& s) {
             // The mount point and the swap path are both escaped. They have to be decoded before
             // one is tested for lying below the other, and the reason prints the decoded form.
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/my\\040data", "/dev/sdb2"));
             s.SetSwaps({"/my\\040data/swap\\040file file 524284 0 -2"});
         },
         "/dev/sdb", GuardVerdict::Swap, "/dev/sdb2 holds the swap file /my data/swap file"},
        {"a mount with optional fields and no super options",
         [](FakeSystem& s) {
             // Written out by hand because MountOf emits one optional field and always ends with
             // super options. Here three optional fields stand before the separator, and only the
             // type and source follow it, so fields cannot be counted from the start or demanded
             // to the end.
             s.AddMount("40 27 8:18 / /home rw,relatime shared:5 master:1 propagate_from:1 - ext4 /dev/sdb2\n");
         },
         "/dev/sdb", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /home"},
    };
    for (const Case& c : cases) Check(c);
}

// A table that cannot be read or understood gives Unknown, never Allowed, even when nothing else
// speaks against sdb. The line numbers follow from the start state: four mounts put the bad line
// at 5, and the swap header puts it at 2. Sysfs paths in the reasons are the linked ones the guard
// asked for, not the resolved ones.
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
         GuardVerdict::Unknown, "cannot list /sys/dev/block/8:240/slaves"},
        {"a holders directory unreadable",
         [](FakeSystem& s) { s.unreadable.insert(s.Directory("sdb2") + "/holders"); }, "/dev/sdb",
         GuardVerdict::Unknown, "cannot list /sys/dev/block/8:18/holders"},
        {"a holder's device number unreadable",
         [](FakeSystem& s) {
             // The holder has to exist before the next step, since Directory can only find dm-0
             // through its class link.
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

// Looks downward: writing to a target also changes the devices it is built on, so their uses count
// too. From those, the search turns upward again only where bytes are shared.
TEST(JudgeWriteTarget, DevicesTheTargetIsBuiltOn) {
    const Case cases[] = {
        {"a partition of a mounted whole disk",
         [](FakeSystem& s) { s.AddMount(FakeSystem::Mount(40, {8, 16}, "/mnt/whole", "/dev/sdb")); }, "/dev/sdb1",
         GuardVerdict::Mounted, "/dev/sdb is mounted on /mnt/whole"},
        {"a loop over a mounted partition, known by the driver though its backing path is gone",
         [](FakeSystem& s) {
             // AddLoop writes /dev/backing-node as the backing file, and no such node exists. Only
             // the number 8:18 in the driver's answer leads to the mounted sdb2.
             s.AddLoop("loop1", {7, 1}, {8, 18});
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /home"},
        {"a loop over a loop over a mounted partition",
         [](FakeSystem& s) {
             // Walking down from loop1 passes 7:5 and then 8:19, so the step from a loop to its
             // backing has to be repeated.
             s.AddLoop("loop1", {7, 1}, {7, 5});
             s.AddLoop("loop5", {7, 5}, {8, 19});
             s.AddMount(FakeSystem::Mount(40, {8, 19}, "/srv", "/dev/sdb3"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/sdb3 is mounted on /srv"},
        {"a loop over the whole disk while a partition is mounted",
         [](FakeSystem& s) {
             // The loop covers all of sdb, and with it the bytes of sdb2. The search goes down to
             // the disk and back up to its partitions.
             s.AddLoop("loop1", {7, 1}, {8, 16});
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/sdb2 is mounted on /home"},
        {"a loop over a partition whose sibling is mounted",
         [](FakeSystem& s) {
             // The loop stands on sdb1 alone. sdb lies beneath that partition, but going down to
             // the disk must not lead back up to the sibling sdb2.
             s.AddLoop("loop1", {7, 1}, {8, 17});
             s.AddMount(FakeSystem::Mount(40, {8, 18}, "/home", "/dev/sdb2"));
         },
         "/dev/loop1", GuardVerdict::Allowed, ""},
        {"a second loop over the image of a mounted loop",
         [](FakeSystem& s) {
             // Both loops have the identity 254:0, inode 12, under different names. They are
             // matched by identity, so the mount of loop0 blocks loop1 as well.
             s.AddFileLoop("loop0", {7, 0}, {{254, 0}, 12}, "/images/fs.img");
             s.AddFileLoop("loop1", {7, 1}, {{254, 0}, 12}, "/other/name/of/fs.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/loop0 is mounted on /mnt/image"},
        {"a loop over another image with the same inode number elsewhere",
         [](FakeSystem& s) {
             s.AddFileLoop("loop0", {7, 0}, {{254, 0}, 12}, "/images/fs.img");
             // Inode 12 again, but on device 0:44. Inode numbers are unique only within one file
             // system, so this is another file.
             s.AddFileLoop("loop1", {7, 1}, {{0, 44}, 12}, "/dev/shm/fs.img");
             s.AddMount(FakeSystem::Mount(40, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop1", GuardVerdict::Allowed, ""},
        {"a loop over a partition that a logical volume holds",
         [](FakeSystem& s) {
             // Writing through loop1 changes sdb2, which dm-0 is using. The verdict is the same as
             // for a write to sdb2 itself, although dm-0 is not mounted.
             s.AddHolder("sdb2", "dm-0", {253, 0});
             s.AddLoop("loop1", {7, 1}, {8, 18});
         },
         "/dev/loop1", GuardVerdict::Held, "/dev/sdb2 is held by /dev/dm-0"},
        {"a logical volume is made of its partition, which holds nothing else",
         [](FakeSystem& s) {
             // The holder found on sdb2 is the target itself and does not count against it. The
             // mount of sdb1 is on a sibling partition and has no bearing either.
             s.AddHolder("sdb2", "dm-0", {253, 0});
             s.nodes["/dev/mapper/vg-scratch"] = {253, 0};
             s.AddMount(FakeSystem::Mount(40, {8, 17}, "/boot", "/dev/sdb1"));
         },
         "/dev/mapper/vg-scratch", GuardVerdict::Allowed, ""},
        {"a logical volume on a partition of a mounted whole disk",
         [](FakeSystem& s) {
             // The walk down passes two kinds of step: from dm-0 to sdb2 through slaves, then from
             // the partition to its disk.
             s.AddHolder("sdb2", "dm-0", {253, 0});
             s.AddMount(FakeSystem::Mount(40, {8, 16}, "/mnt/whole", "/dev/sdb"));
         },
         "/dev/dm-0", GuardVerdict::Mounted, "/dev/sdb is mounted on /mnt/whole"},
    };
    for (const Case& c : cases) Check(c);
}

// Covers uses that this process's mount table does not show, modelled by `busy`. No row here adds
// a mount, so only the exclusive probe or a failed query can refuse. Expected busy texts come from
// BusyReason, which leaves its wording unpinned here.
TEST(JudgeWriteTarget, DevicesThatRefuseAnExclusiveOpen) {
    const Case cases[] = {
        {"a loop on the target, mounted in another namespace",
         [](FakeSystem& s) {
             s.AddLoop("loop1", {7, 1}, {8, 16});
             s.busy.insert("/dev/loop1");
         },
         "/dev/sdb", GuardVerdict::Busy, BusyReason("/dev/loop1")},
        {"the device under a loop target, mounted in another namespace",
         [](FakeSystem& s) {
             // The claim sits on sdb2, not on the loop, so the device beneath the target has to be
             // probed as well.
             s.AddLoop("loop1", {7, 1}, {8, 18});
             s.busy.insert("/dev/sdb2");
         },
         "/dev/loop1", GuardVerdict::Busy, BusyReason("/dev/sdb2")},
        {"another loop over the same image, mounted in another namespace",
         [](FakeSystem& s) {
             // The two loops share no block device that either could hold exclusively. What
             // connects them is the image's identity, and that makes loop0 a device to probe.
             s.AddFileLoop("loop0", {7, 0}, {{254, 0}, 12}, "/images/fs.img");
             s.AddFileLoop("loop1", {7, 1}, {{254, 0}, 12}, "/images/fs.img");
             s.busy.insert("/dev/loop0");
         },
         "/dev/loop1", GuardVerdict::Busy, BusyReason("/dev/loop0")},
        {"a device that cannot be probed",
         [](FakeSystem& s) {
             s.AddLoop("loop1", {7, 1}, {8, 16});
             // AddLoop creates the node, so it is removed afterwards. The probe then returns
             // ENOENT, whose system text ends the reason; a probe that fails in a way other than
             // EBUSY is Unknown, not free.
             s.nodes.erase("/dev/loop1");
         },
         "/dev/sdb", GuardVerdict::Unknown,
         "cannot check whether /dev/loop1 is in use: No such file or directory"},
        {"a bound loop the driver will not describe",
         [](FakeSystem& s) {
             // The loop stays in sysfs, but the driver query fails. It might stand on sdb, so the
             // guard may not simply skip it.
             s.AddLoop("loop1", {7, 1}, {8, 16});
             s.loops.erase("loop1");
         },
         "/dev/sdb", GuardVerdict::Unknown, "cannot ask the loop driver what /dev/loop1 stands on"},
    };
    for (const Case& c : cases) Check(c);
}

// What the target's own exclusive claim decides is never probed: the probe would only
// meet that claim.
TEST(JudgeWriteTarget, ProbesOnlyWhatTheTargetsClaimDoesNotCover) {
    // `probed` is the complete expected list in sorted order, so one probe too many fails the test
    // just as a missing one does.
    struct ProbeCase {
        const char* target;
        std::vector<std::string> probed;
    };
    const ProbeCase cases[] = {
        // Not its partitions; the loop over it.
        {"/dev/sdb", {"/dev/loop1"}},
        // Not its disk; the loop over the disk, which shares its bytes.
        {"/dev/sdb1", {"/dev/loop1"}},
        // Not its member partition, nor that one's disk.
        {"/dev/dm-0", {"/dev/loop1"}},
        // Everything under it: a loop holds nothing.
        {"/dev/loop1", {"/dev/sdb", "/dev/sdb1", "/dev/sdb2", "/dev/sdb3"}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.target);
        FakeSystem system;
        AddDiskSdb(system);
        system.AddHolder("sdb2", "dm-0", {253, 0});
        // For the other targets this holder would end in the verdict Held, while the test needs
        // Allowed. For dm-0 the link stays, because a volume does not count as a holder against
        // itself.
        if (std::string(c.target) != "/dev/dm-0") system.links.erase(system.Directory("sdb2") + "/holders/dm-0");
        // Over the whole disk, so it shares bytes with each of the four targets or is the target
        // itself.
        system.AddLoop("loop1", {7, 1}, {8, 16});
        const GuardDecision decision = Judge(system, c.target);
        EXPECT_EQ(decision.verdict, GuardVerdict::Allowed) << decision.reason;
        std::vector<std::string> probed = system.probed;
        // The order of probing is not part of the rule, so it is sorted away. Duplicates survive
        // the sort, and a device probed twice would still fail.
        std::sort(probed.begin(), probed.end());
        EXPECT_EQ(probed, c.probed);
    }
}

// Like Case, but the target is an already opened file: its identity, the path it was reached by,
// and what the kernel said about swap.
struct FileCase {
    const char* name;
    std::function<void(FakeSystem&)> arrange;
    OpenedFile file;
    GuardVerdict verdict;
    std::string reason;
};

// The reason always calls the target /data/target.img, whatever path the row's file carries, which
// keeps the two names apart. Judging a file must not probe any device, and the last check holds
// the guard to that.
void CheckFile(const FileCase& c) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    AddDiskSdb(system);
    c.arrange(system);
    const GuardDecision decision = JudgeWriteFile(system, c.file, "/data/target.img");
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.reason, c.reason);
    EXPECT_TRUE(system.probed.empty());
}

TEST(JudgeWriteFile, FilesThatSomethingStandsOn) {
    // Shared by the rows below: inode 12 on 254:0. The loop rows vary one part of this identity at
    // a time to show which parts have to match.
    const OpenedFile image{{{254, 0}, 12}, "", SwapAnswer::NoAnswer};
    const FileCase cases[] = {
        {"a plain file", [](FakeSystem&) {}, image, GuardVerdict::Allowed, ""},
        {"the image behind a loop, by any name",
         [](FakeSystem& s) { s.AddFileLoop("loop3", {7, 3}, {{254, 0}, 12}, "/images/old-name.img"); }, image,
         GuardVerdict::BacksLoop, "/data/target.img is the image behind the loop device /dev/loop3"},
        {"a loop over a file with the same inode number on another file system",
         [](FakeSystem& s) { s.AddFileLoop("loop3", {7, 3}, {{0, 44}, 12}, "/dev/shm/x.img"); }, image,
         GuardVerdict::Allowed, ""},
        {"a loop over a device node does not stand on the file",
         [](FakeSystem& s) { s.AddLoopOver("loop3", {7, 3}, {{{254, 0}, 12}, {8, 16}}, "/dev/sdb"); }, image,
         GuardVerdict::Allowed, ""},
        {"the block devices cannot be listed", [](FakeSystem& s) { s.unreadable.insert("/sys/class/block"); },
         image, GuardVerdict::Unknown, "cannot list /sys/class/block"},
        {"swaps unreadable", [](FakeSystem& s) { s.unreadable.insert("/proc/swaps"); }, image,
         GuardVerdict::Unknown, "cannot read /proc/swaps"},
        {"mountinfo unreadable", [](FakeSystem& s) { s.unreadable.insert("/proc/self/mountinfo"); }, image,
         GuardVerdict::Unknown, "cannot read /proc/self/mountinfo"},
    };
    for (const FileCase& c : cases) CheckFile(c);
}

// A clear Swap answer from the kernel decides by itself, and the swap list then only supplies a
// name. When the kernel gives no answer, the identities behind the listed names decide instead.
TEST(JudgeWriteFile, SwapFilesByWhatTheKernelSays) {
    const FileIdentity file{{254, 0}, 12};
    const FileCase cases[] = {
        {"an active swap file, named in the swap list",
         [](FakeSystem& s) {
             s.fileIds["/swapfile"] = {{254, 0}, 12};
             s.SetSwaps({"/swapfile file 524284 0 -2"});
         },
         {file, "", SwapAnswer::Swap}, GuardVerdict::Swap, "/data/target.img is in use as the swap file /swapfile"},
        {"the swap list's name leads elsewhere here (turned on through a bind mount in another namespace)",
         [](FakeSystem& s) {
             // The listed name leads to inode 40 while the target is inode 12. Quoting /decoy
             // would be wrong, so the reason leaves the name out, but the verdict stays Swap.
             s.fileIds["/decoy"] = {{254, 0}, 40};
             s.SetSwaps({"/decoy file 524284 0 -2"});
         },
         {file, "", SwapAnswer::Swap}, GuardVerdict::Swap, "/data/target.img is in use as a swap file"},
        {"the kernel says it is swap though no list names it", [](FakeSystem&) {}, {file, "", SwapAnswer::Swap},
         GuardVerdict::Swap, "/data/target.img is in use as a swap file"},
        {"without the kernel's answer, the swap list's names decide",
         [](FakeSystem& s) {
             // Both the name in the list and the target lead to 254:0, inode 12. With no answer
             // from the kernel, that match is the only evidence.
             s.fileIds["/swapfile"] = {{254, 0}, 12};
             s.SetSwaps({"/swapfile file 524284 0 -2"});
         },
         {file, "", SwapAnswer::NoAnswer}, GuardVerdict::Swap,
         "/data/target.img is in use as the swap file /swapfile"},
        {"a swap file that cannot be examined is left to the kernel",
         [](FakeSystem& s) { s.SetSwaps({"/gone\\040(deleted) file 524284 0 -2"}); }, {file, "", SwapAnswer::NoAnswer},
         GuardVerdict::Allowed, ""},
        {"another file is swap", [](FakeSystem& s) {
             // Inode 13 against the target's 12: the same file system, but another file.
             s.fileIds["/swapfile"] = {{254, 0}, 13};
             s.SetSwaps({"/swapfile file 524284 0 -2"});
         },
         {file, "", SwapAnswer::NotSwap}, GuardVerdict::Allowed, ""},
    };
    for (const FileCase& c : cases) CheckFile(c);
}

// An overlay on /merged over layers in /tmp (one tmpfs, 0:25). overlayfs reports its
// files under its own device number, 0:41, with the inode number of the real file (or of
// the lower file it was copied up from).
void AddOverlay(FakeSystem& s) {
    s.AddMount(FakeSystem::MountOf(50, {0, 41}, "/", "/merged", "overlay", "overlay",
                                   "rw,lowerdir=/tmp/lower,upperdir=/tmp/upper,workdir=/tmp/work,uuid=on"));
    // The guard examines the layer directories themselves to learn which file systems the overlay
    // may write to. Both are on 0:25; without these entries the layers would count as not
    // examinable.
    s.fileIds["/tmp/lower"] = {{0, 25}, 2};
    s.fileIds["/tmp/upper"] = {{0, 25}, 3};
}
// An image made in the upper layer.
void AddUpperImage(FakeSystem& s) {
    AddOverlay(s);
    // The inode is 7 by both names and only the device number differs, so comparing whole
    // identities would take them for two files.
    s.fileIds["/tmp/upper/img"] = {{0, 25}, 7};
    s.fileIds["/merged/img"] = {{0, 41}, 7};
}
// An image from the lower layer, copied up: the overlay still reports the lower inode.
void AddCopiedUpImage(FakeSystem& s) {
    AddOverlay(s);
    // The overlay reports inode 9, as the lower file does, although writes now go to the upper
    // file with inode 12. Inodes alone would miss that file; it can be found by taking the name
    // img from /merged to /tmp/upper.
    s.fileIds["/tmp/lower/img"] = {{0, 25}, 9};
    s.fileIds["/tmp/upper/img"] = {{0, 25}, 12};
    s.fileIds["/merged/img"] = {{0, 41}, 9};
}
void AddFuse(FakeSystem& s) {
    // Unlike an overlay, these options name no layers, so nothing tells which files a write ends
    // up in.
    s.AddMount(FakeSystem::MountOf(51, {0, 50}, "/", "/fuse", "passthrough", "fuse.passthrough",
                                   "rw,user_id=0,group_id=0"));
}

// The loop and the target may be one image under different identities. A proven link gives
// BacksLoop; where a link can be neither shown nor ruled out, the verdict is Unsettled.
TEST(JudgeWriteFile, ImagesReachedThroughStackingFileSystems) {
    const OpenedFile upperImage{{{0, 25}, 7}, "/tmp/upper/img", SwapAnswer::NotSwap};
    const OpenedFile mergedImage{{{0, 41}, 7}, "/merged/img", SwapAnswer::NotSwap};
    const OpenedFile copiedUp{{{0, 25}, 12}, "/tmp/upper/img", SwapAnswer::NotSwap};
    // On the root disk, outside the overlay's layers. It shows when an unclear loop may be
    // dismissed and when it may not.
    const OpenedFile elsewhere{{{254, 0}, 12}, "/data/target.img", SwapAnswer::NotSwap};
    const std::string throughOverlay = " (through the overlay mounted on /merged)";
    const FileCase cases[] = {
        {"the upper file of an image a loop stands on by the overlay's name",
         [](FakeSystem& s) {
             AddUpperImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 7}, "/merged/img");
         },
         upperImage, GuardVerdict::BacksLoop, "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"the overlay's name of an image a loop stands on in the upper layer",
         [](FakeSystem& s) {
             AddUpperImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 25}, 7}, "/tmp/upper/img");
         },
         mergedImage, GuardVerdict::BacksLoop, "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"a copied-up image, found by its name in the upper layer",
         [](FakeSystem& s) {
             // The loop has inode 9 on 0:41 and the target inode 12 on 0:25. Neither number
             // matches; the shared name img within the overlay makes the connection.
             AddCopiedUpImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 9}, "/merged/img");
         },
         copiedUp, GuardVerdict::BacksLoop, "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"the lower file a loop's image was copied up from",
         [](FakeSystem& s) {
             // After the copy-up the loop's writes no longer reach the lower file, yet it still
             // counts as the image, since the overlay reports its inode.
             AddCopiedUpImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 9}, "/merged/img");
         },
         {{{0, 25}, 9}, "/tmp/lower/img", SwapAnswer::NotSwap}, GuardVerdict::BacksLoop,
         "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"a bind mount of a directory of the overlay",
         [](FakeSystem& s) {
             AddOverlay(s);
             // Only the subtree /vm is mounted at /srv/vm. The loop's name therefore has to be
             // converted: /srv/vm/disk loses the mount point, gains /vm, and is looked up as
             // /tmp/upper/vm/disk, which is inode 12. The reason names the overlay's first mount,
             // /merged.
             s.AddMount(FakeSystem::MountOf(52, {0, 41}, "/vm", "/srv/vm", "overlay", "overlay",
                                            "rw,lowerdir=/tmp/lower,upperdir=/tmp/upper,workdir=/tmp/work"));
             s.fileIds["/tmp/lower/vm/disk"] = {{0, 25}, 9};
             s.fileIds["/tmp/upper/vm/disk"] = {{0, 25}, 12};
             s.fileIds["/srv/vm/disk"] = {{0, 41}, 9};
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 9}, "/srv/vm/disk");
         },
         copiedUp, GuardVerdict::BacksLoop, "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"an overlay on an overlay",
         [](FakeSystem& s) {
             // Two steps down are needed: /top/img is /merged/img in the lower layer, and that is
             // /tmp/upper/img. Inode 30 matches nothing below, so the first step works by name.
             // The reason names the overlay which the loop stands on, not the one in between.
             AddUpperImage(s);
             s.AddMount(FakeSystem::MountOf(52, {0, 42}, "/", "/top", "overlay", "overlay",
                                            "rw,lowerdir=/merged,upperdir=/tmp/top-upper,workdir=/tmp/top-work"));
             s.fileIds["/tmp/top-upper"] = {{0, 25}, 4};
             s.fileIds["/merged"] = {{0, 41}, 1};
             s.fileIds["/top/img"] = {{0, 42}, 30};
             s.AddFileLoop("loop3", {7, 3}, {{0, 42}, 30}, "/top/img");
         },
         upperImage, GuardVerdict::BacksLoop,
         "/data/target.img is the image behind the loop device /dev/loop3 (through the overlay mounted on /top)"},
        {"lower layers named one by one, escaped as mountinfo escapes them",
         [](FakeSystem& s) {
             // The comma is written as \054 because a plain one would end the option. In the
             // second layer \134 becomes a backslash, which stays: a layer given by lowerdir+= is
             // a single path, so its colon does not separate and needs no escape of its own.
             s.AddMount(FakeSystem::MountOf(50, {0, 41}, "/", "/merged", "overlay", "overlay",
                                            "rw,lowerdir+=/tmp/a\\054b,lowerdir+=/tmp/c\\134:d,upperdir=/tmp/upper"));
             s.fileIds["/tmp/a,b"] = {{0, 25}, 2};
             s.fileIds["/tmp/c\\:d"] = {{0, 25}, 5};
             s.fileIds["/tmp/upper"] = {{0, 25}, 3};
             s.fileIds["/tmp/c\\:d/img"] = {{0, 25}, 9};
             s.fileIds["/merged/img"] = {{0, 41}, 20};
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 20}, "/merged/img");
         },
         {{{0, 25}, 9}, "/tmp/c\\:d/img", SwapAnswer::NotSwap}, GuardVerdict::BacksLoop,
         "/data/target.img is the image behind the loop device /dev/loop3" + throughOverlay},
        {"a plain file in the overlay that no loop stands on",
         [](FakeSystem& s) {
             // The target has inode 8 and the loop inode 7 in the same overlay. Both can be traced
             // to their files, so sharing an overlay is no reason to refuse.
             AddUpperImage(s);
             s.fileIds["/tmp/upper/other"] = {{0, 25}, 8};
             s.fileIds["/merged/other"] = {{0, 41}, 8};
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 7}, "/merged/img");
         },
         {{{0, 41}, 8}, "/merged/other", SwapAnswer::NotSwap}, GuardVerdict::Allowed, ""},
        {"a loop's overlay name that leads to another file now",
         [](FakeSystem& s) {
             AddCopiedUpImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 9}, "/merged/img");
             // Has to follow the helper, which sets inode 9. The name now leads to 15 while the
             // loop still stands on 9, so its real file cannot be located, and the target on the
             // layers' file system might be it.
             s.fileIds["/merged/img"] = {{0, 41}, 15};
         },
         copiedUp, GuardVerdict::Unsettled,
         "cannot tell whether /data/target.img is the image behind the loop device /dev/loop3: /dev/loop3 stands on "
         "a file of the overlay mounted on /merged that no name leads to now"},
        {"... which cannot be a file on another file system",
         [](FakeSystem& s) {
             // The loop's file is just as untraceable here, but it must lie on 0:25, where the
             // layers are. The target is on 254:0 and can be ruled out.
             AddCopiedUpImage(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 9}, "/merged/(deleted)");
         },
         elsewhere, GuardVerdict::Allowed, ""},
        {"an overlay whose layer cannot be examined",
         [](FakeSystem& s) {
             AddUpperImage(s);
             // Without this identity the layer's file system is unknown. Even a target on 254:0
             // cannot be ruled out any more, in contrast to the row before.
             s.fileIds.erase("/tmp/lower");
             s.AddFileLoop("loop3", {7, 3}, {{0, 41}, 7}, "/merged/img");
         },
         elsewhere, GuardVerdict::Unsettled,
         "cannot tell whether /data/target.img is the image behind the loop device /dev/loop3: /dev/loop3 stands on "
         "a file of the overlay mounted on /merged, whose layer /tmp/lower cannot be examined"},
        {"a loop over a file that FUSE exposes",
         [](FakeSystem& s) {
             AddFuse(s);
             s.AddFileLoop("loop3", {7, 3}, {{0, 50}, 5}, "/fuse/img");
         },
         elsewhere, GuardVerdict::Unsettled,
         "cannot tell whether /data/target.img is the image behind the loop device /dev/loop3: /dev/loop3 stands on "
         "a file of the fuse.passthrough file system mounted on /fuse, which passes writes on to files of its own "
         "choosing"},
        {"a file that FUSE exposes, while a loop stands on an image",
         [](FakeSystem& s) {
             // The same doubt seen from the other side: the target is the FUSE file, and it might
             // pass its writes on to the loop's image. Without any loop there is nothing to
             // confuse it with, as the next row shows.
             AddFuse(s);
             s.AddFileLoop("loop3", {7, 3}, {{254, 0}, 12}, "/images/disk.img");
         },
         {{{0, 50}, 5}, "/fuse/img", SwapAnswer::NotSwap}, GuardVerdict::Unsettled,
         "cannot tell whether /data/target.img is the image behind the loop device /dev/loop3: /data/target.img is "
         "a file of the fuse.passthrough file system mounted on /fuse, which passes writes on to files of its own "
         "choosing"},
        {"a file that FUSE exposes, with no loop anywhere", [](FakeSystem& s) { AddFuse(s); },
         {{{0, 50}, 5}, "/fuse/img", SwapAnswer::NotSwap}, GuardVerdict::Allowed, ""},
        {"a file of a FUSE file system on a block device (fuseblk) is its own",
         [](FakeSystem& s) {
             // The type is fuseblk with a block device as its source. Its files live on that
             // device, so the doubt about passthrough does not apply although a loop exists.
             s.AddMount(FakeSystem::MountOf(51, {0, 51}, "/", "/media/usb", "/dev/sdb1", "fuseblk", "rw"));
             s.AddFileLoop("loop3", {7, 3}, {{254, 0}, 12}, "/images/disk.img");
         },
         {{{0, 51}, 5}, "/media/usb/file", SwapAnswer::NotSwap}, GuardVerdict::Allowed, ""},
        {"a swap file in the upper layer, by its overlay name (the kernel's answer for that is no)",
         [](FakeSystem& s) {
             AddUpperImage(s);
             // The list names inode 7 on 0:25 while the target is inode 7 on 0:41, for which the
             // kernel answered no. The match through the overlay overrides that answer.
             s.SetSwaps({"/tmp/upper/img file 524284 0 -2"});
         },
         mergedImage, GuardVerdict::Swap, "/data/target.img is in use as the swap file /tmp/upper/img"},
    };
    for (const FileCase& c : cases) CheckFile(c);
}

// Applies the same matching between two loops: if both stand on one image, the mount of either
// blocks the other, whichever name each was set up with.
TEST(JudgeWriteTarget, LoopsOverOneImageByOtherNames) {
    const Case cases[] = {
        {"a loop over the upper file of an image mounted through a loop over the overlay",
         [](FakeSystem& s) {
             AddUpperImage(s);
             s.AddFileLoop("loop0", {7, 0}, {{0, 41}, 7}, "/merged/img");
             s.AddFileLoop("loop1", {7, 1}, {{0, 25}, 7}, "/tmp/upper/img");
             s.AddMount(FakeSystem::Mount(60, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/loop0 is mounted on /mnt/image"},
        {"a loop over the overlay's name of an image mounted through a loop over its upper file",
         [](FakeSystem& s) {
             // Inode 12 for the upper file against 9 through the overlay, so the two loops can
             // only be matched by name.
             AddCopiedUpImage(s);
             s.AddFileLoop("loop0", {7, 0}, {{0, 25}, 12}, "/tmp/upper/img");
             s.AddFileLoop("loop1", {7, 1}, {{0, 41}, 9}, "/merged/img");
             s.AddMount(FakeSystem::Mount(60, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/loop0 is mounted on /mnt/image"},
        {"a loop over another file of the same overlay",
         [](FakeSystem& s) {
             AddUpperImage(s);
             // Both loops use the same overlay, but their files are inodes 7 and 8. The mounted
             // loop0 must not block loop1.
             s.fileIds["/tmp/upper/spare"] = {{0, 25}, 8};
             s.AddFileLoop("loop0", {7, 0}, {{0, 41}, 7}, "/merged/img");
             s.AddFileLoop("loop1", {7, 1}, {{0, 25}, 8}, "/tmp/upper/spare");
             s.AddMount(FakeSystem::Mount(60, {7, 0}, "/mnt/image", "/dev/loop0"));
         },
         "/dev/loop1", GuardVerdict::Allowed, ""},
        {"a loop over a file that FUSE exposes, beside a loop over an image",
         [](FakeSystem& s) {
             // No mount is involved. The doubt alone refuses the write, because loop0 could lead
             // to the very image that loop1 stands on.
             AddFuse(s);
             s.AddFileLoop("loop0", {7, 0}, {{0, 50}, 5}, "/fuse/img");
             s.AddFileLoop("loop1", {7, 1}, {{254, 0}, 12}, "/images/disk.img");
         },
         "/dev/loop1", GuardVerdict::Unsettled,
         "cannot tell whether /dev/loop0 and /dev/loop1 stand on the same file: /dev/loop0 stands on a file of the "
         "fuse.passthrough file system mounted on /fuse, which passes writes on to files of its own choosing"},
        {"... and a mount outranks that",
         [](FakeSystem& s) {
             AddFuse(s);
             s.AddFileLoop("loop0", {7, 0}, {{0, 50}, 5}, "/fuse/img");
             s.AddFileLoop("loop1", {7, 1}, {{254, 0}, 12}, "/images/disk.img");
             // The target itself is mounted, which is certain, so this is reported instead of the
             // unsettled question about loop0.
             s.AddMount(FakeSystem::Mount(60, {7, 1}, "/mnt/image", "/dev/loop1"));
         },
         "/dev/loop1", GuardVerdict::Mounted, "/dev/loop1 is mounted on /mnt/image"},
    };
    for (const Case& c : cases) Check(c);
}

// btrfs names one of its devices as the mount's source; sysfs lists them all.
void AddBtrfsOnSdb1AndSdc(FakeSystem& s) {
    // Comes first, since the links below take sdc's directory from its class link.
    s.AddDisk("sdc", {8, 32});
    const std::string devices = "/sys/fs/btrfs/5d1c0e4a-7f2b-4c55-9a0e-2f8e1b6c3d71/devices/";
    s.links[devices + "sdb1"] = s.Directory("sdb1");
    s.links[devices + "sdc"] = s.Directory("sdc");
    // A neighbour of the file system directories that has no devices directory. Its presence must
    // not be taken for a file system that cannot be read.
    s.files["/sys/fs/btrfs/features/raid1c34"] = "0\n";
    // The number 0:61 is anonymous and the source names only sdb1. From there sdc is reachable
    // only through the devices directory that both share.
    s.AddMount(FakeSystem::Mount(60, {0, 61}, "/pool", "/dev/sdb1", "btrfs"));
}

TEST(JudgeWriteTarget, EveryDeviceOfAMountedBtrfs) {
    const Case cases[] = {
        {"the device the mount does not name", AddBtrfsOnSdb1AndSdc, "/dev/sdc", GuardVerdict::Mounted,
         "/dev/sdc, a device of the btrfs file system of /dev/sdb1, is mounted on /pool"},
        {"the device the mount names", AddBtrfsOnSdb1AndSdc, "/dev/sdb1", GuardVerdict::Mounted,
         "/dev/sdb1 is mounted on /pool"},
        {"a device of another btrfs",
         [](FakeSystem& s) {
             // A second file system lists sdd, but no mount names any of its devices. A match has
             // to stay within one devices directory, or sdd would be blocked by the mount of
             // /pool.
             AddBtrfsOnSdb1AndSdc(s);
             s.AddDisk("sdd", {8, 48});
             s.links["/sys/fs/btrfs/0b7a2c1e-3d4f-4e5a-8b6c-7d8e9f0a1b2c/devices/sdd"] = s.Directory("sdd");
         },
         "/dev/sdd", GuardVerdict::Allowed, ""},
    };
    for (const Case& c : cases) Check(c);
}

TEST(OverlayLayers, AsMountinfoNamesThem) {
    // `read` is the function's result. A false result can still come with layers, so a caller may
    // not take a filled list for success.
    struct LayerCase {
        const char* options;
        bool read;
        std::vector<std::string> layers;
    };
    // The upper layer comes first wherever it stands in the options. A double colon, which
    // introduces data layers, yields no empty entry. In lowerdir=, \134 decodes to a backslash
    // that shields the next colon, so /a:b is one layer. A relative path is listed but makes the
    // result false, as does having no layers at all.
    const LayerCase cases[] = {
        {"rw,lowerdir=/l,upperdir=/u,workdir=/w,uuid=on", true, {"/u", "/l"}},
        {"rw,lowerdir=/a:/b::/data", true, {"/a", "/b", "/data"}},
        {"rw,lowerdir=/a\\134:b:/c", true, {"/a:b", "/c"}},
        {"rw,lowerdir+=/a\\054b,datadir+=/d", true, {"/a,b", "/d"}},
        {"rw,lowerdir=/my\\040layer", true, {"/my layer"}},
        {"rw,lowerdir=relative,upperdir=/u", false, {"/u", "relative"}},
        {"rw,xino=off", false, {}},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<std::string> layers;
        // The layers are compared even when the result is false, so what is left in the list after
        // a failure is fixed as well.
        EXPECT_EQ(OverlayLayers(c.options, &layers), c.read);
        EXPECT_EQ(layers, c.layers);
    }
}

}  // namespace

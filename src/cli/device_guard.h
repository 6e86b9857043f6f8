// Whether a write test may run on what the program opened on Linux: never on a block
// device whose bytes something else uses, and never on a file that a loop device or swap
// stands on. Portable: the system's files (mount table, swap list, sysfs), the loop
// driver's answers and exclusive-open probes come through an interface, so that the
// decisions can be tested over fixture trees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DeviceNumber {
    uint32_t major;
    uint32_t minor;
    bool operator==(const DeviceNumber&) const = default;
};

// A file as the kernel knows it, whatever names lead to it.
struct FileIdentity {
    DeviceNumber device;  // the device of the file system that holds it (st_dev)
    uint64_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// What the loop driver reports of the object a bound loop device stands on.
struct LoopBacking {
    FileIdentity file;     // the backing inode: an image file, or a device node
    DeviceNumber device;   // the backing block device when the inode is one; {0, 0} for a file
};

class SystemFiles {
public:
    // The whole text of a file such as /proc/self/mountinfo; false when unreadable.
    virtual bool ReadText(const std::string& path, std::string* text) = 0;
    // The names in a directory (without . and ..); false when it cannot be listed.
    virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
    // The device number of a block device node (st_rdev); false when `path` is none.
    virtual bool BlockDeviceNumber(const std::string& path, DeviceNumber* number) = 0;
    // The identity of the file at `path`; false when it cannot be examined.
    virtual bool FileAt(const std::string& path, FileIdentity* file) = 0;
    // Asks the loop driver what bound loop device `number` (sysfs name `sysfsName`) stands
    // on; the driver knows the object itself, not only the name it was set up with.
    // False when it cannot be asked.
    virtual bool LoopStatus(const std::string& sysfsName, DeviceNumber number, LoopBacking* backing) = 0;
    // Opens block device `number` (node `nodePath`) exclusively and closes it again: 0
    // when nothing held it, EBUSY when a file system (in any mount namespace), swap, a device or a program
    // holds it, another errno value when the probe could not be made.
    virtual int ProbeExclusive(const std::string& nodePath, DeviceNumber number) = 0;

protected:
    ~SystemFiles() = default;
};

enum class GuardVerdict : uint8_t {
    Allowed,
    Mounted,         // a device sharing the target's bytes is mounted
    Swap,            // ... is in use as swap
    RootFileSystem,  // ... holds the root file system
    Held,            // ... is held by a device built on it (device-mapper, md)
    Busy,            // ... refuses an exclusive open: in use where our tables do not show it
    BacksLoop,       // the target file is what a loop device stands on
    Unsettled,       // a file passes writes through to files that cannot be told apart from it
    Unknown,         // the system's tables could not be read: refused, not guessed
};

struct GuardDecision {
    GuardVerdict verdict;
    std::string reason;  // names the device in use and how, for the user
};

// "<device> is in use: ...": the reason given when the kernel refuses to let a device be
// claimed exclusively and the mount tables of this namespace do not show why.
std::string BusyReason(const std::string& device);

// The decision for a write test on block device `device`, which the user named
// `devicePath` and which the caller holds open exclusively. The family judged is every
// device that shares bytes with the target:
// - the devices built on it, recursively: its partitions (of a whole disk), holders in
//   sysfs (device-mapper, md) and loop devices standing on it;
// - the devices it is built on, to the bottom: the disk of a partition, the members of
//   a device-mapper or md device, the device under a loop, as the loop driver reports it;
// - the devices built on those, except a disk's other partitions (they share no bytes
//   with a partition of it), and every loop device over the same image file as a loop
//   on the way down, by any name: through an overlay's layers too (see JudgeWriteFile;
//   where that cannot be settled the write is refused as Unsettled).
// A member of a multi-device btrfs file system counts as mounted where any of its
// devices is (sysfs lists them under /sys/fs/btrfs).
// Refused when any of them is mounted, swap or holds the root file system (by this mount
// namespace's tables), is held by a device outside the target's own chain, or refuses an
// exclusive open (which catches mounts in other namespaces). Devices whose exclusive
// open the target's own claim already decides are not probed.
GuardDecision JudgeWriteTarget(SystemFiles& files, DeviceNumber device, const std::string& devicePath);

// What the kernel answered when asked whether an opened file is an active swap file.
enum class SwapAnswer : uint8_t {
    NotSwap,
    Swap,
    NoAnswer,  // the question could not be put: the swap list's names are all there is
};

// A regular file that a write test has open.
struct OpenedFile {
    FileIdentity identity;
    // A name that led to the file when it was judged, from the root of this mount
    // namespace; empty when none is known. Needed to look the file up through the layers
    // of a stacking file system (overlayfs), which reports its files under its own
    // device number.
    std::string name;
    SwapAnswer swap;
};

// The decision for a write test on the regular file `file`, named `path`: refused when a
// bound loop device stands on it (in any namespace: the loop driver is asked) or it is an
// active swap file. A file is judged by where its bytes really are: through every layer
// of an overlay, on either side, so that a loop over the overlay's name of an image
// refuses the image in its layer and the other way round. Where that cannot be settled
// (a loop or the target on a file system that passes writes on to files of its own
// choosing, such as FUSE, or an overlay name that no longer leads to the file), the write
// is refused and the reason says why.
GuardDecision JudgeWriteFile(SystemFiles& files, const OpenedFile& file, const std::string& path);

// Linux only: the decision for a write test on what descriptor `fd` has open, which the
// user named `path`: a block device (which the caller holds with O_EXCL) or a regular
// file. Anything else is Allowed here: the opening refuses it.
GuardDecision JudgeOpenedWriteTarget(int fd, const std::string& path);

// Linux only: what holds block device `path` when the program's own exclusive open of it
// was refused (EBUSY), for the message; the decision on its family without the probe of
// the device itself, which is already known to be busy.
GuardDecision ExplainBusyDevice(const std::string& path);

// A test target opened for direct I/O on Linux: the same file or block device once per
// stream, with its size and the alignment its requests need.
#pragma once

#include <cstdint>
#include <functional>

#include "core/run_tables.h"

struct DirectTarget {
    int fds[MaxStreams];  // -1 when closed
    uint32_t streamCount;
    int64_t size;          // bytes
    uint32_t sectorSize;   // logical block size: every offset and length is a multiple of it
    bool blockDevice;
};

// A target with nothing open.
inline DirectTarget EmptyDirectTarget() {
    DirectTarget target{};
    for (int& fd : target.fds) fd = -1;
    return target;
}

// Hands over what `from` holds open and leaves it empty, so that only one owner closes it.
inline DirectTarget TakeDirectTarget(DirectTarget* from) {
    const DirectTarget taken = *from;
    *from = EmptyDirectTarget();
    return taken;
}

// Judges what the target's first descriptor has open, before any stream opens it again:
// true lets the opening go on; false refuses the target (the opening fails with EPERM).
using OpenedTargetCheck = std::function<bool(int fd)>;

// Opens `path` for `mode` with O_DIRECT (read-only for a read test; read-write with O_DSYNC
// otherwise), never creating or truncating anything. False with the errno value in *error:
// EISDIR for a directory, ENOTBLK for anything else that is neither a regular file nor a
// block device, EBUSY for a device to be written that something else holds (it is claimed
// with O_EXCL), EINVAL when the file system refuses direct I/O, EPERM when `check`
// refused it. The name is followed once: the object it led to is examined, opened, given
// to `check`, and opened again for the further streams through the first descriptor, so
// that a name changed meanwhile cannot put a stream on anything else. `target` holds no
// open descriptors on entry; on failure it holds none either.
bool OpenDirectTarget(const char* path, TestMode mode, uint32_t streamCount, DirectTarget* target, int* error,
                      const OpenedTargetCheck& check = {});
// Closes every descriptor; harmless when none is open.
void CloseDirectTarget(DirectTarget* target);

// The logical block size that sysfs gives for block device major:minor, or for the disk a
// partition belongs to; 0 when it says nothing. `sysDevBlockDir` is normally
// "/sys/dev/block" (a copy of such a tree in tests).
uint32_t SysfsLogicalBlockSize(const char* sysDevBlockDir, uint32_t major, uint32_t minor);

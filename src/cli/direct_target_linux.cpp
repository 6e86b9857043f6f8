#include "cli/direct_target.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "cli/owned_fd_linux.h"

namespace {

bool OpenFlags(TestMode mode, int* flags) {
    switch (mode) {
        case Read: *flags = O_RDONLY; break;
        case Write:
        case WriteRead:
        case WriteReadVerify:
        case Check:
            // Every write reaches the medium before it counts as done, as with write-through.
            *flags = O_RDWR | O_DSYNC;
            break;
        default: return false;
    }
    // Never O_CREAT or O_TRUNC: a test measures what exists and must not make or shorten it.
    *flags |= O_DIRECT | O_CLOEXEC | O_NOCTTY;
    return true;
}

// Only files and block devices have a size and sectors to test; anything else is refused
// before it is opened, so that opening a FIFO cannot hang and a terminal is never touched.
int RefusalFor(mode_t type) {
    if (S_ISREG(type) || S_ISBLK(type)) return 0;
    return S_ISDIR(type) ? EISDIR : ENOTBLK;
}

uint32_t ReadSizeFile(const char* path) {
    FILE* file = fopen(path, "re");
    if (!file) return 0;
    unsigned long value = 0;
    const bool read = fscanf(file, "%lu", &value) == 1;
    fclose(file);
    return read && value > 0 && value <= UINT32_MAX ? static_cast<uint32_t>(value) : 0;
}

// The alignment direct I/O on this file needs, as the file system reports it; 0 when the
// kernel (or the file system) does not say.
uint32_t DirectIoAlignment(int fd) {
#ifdef STATX_DIOALIGN
    struct statx info {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) != 0) {
        return info.stx_dio_offset_align;
    }
#endif
    return 0;
}

uint32_t FileSectorSize(int fd, dev_t device) {
    const uint32_t alignment = DirectIoAlignment(fd);
    if (alignment > 0) return alignment;
    const uint32_t logical = SysfsLogicalBlockSize("/sys/dev/block", major(device), minor(device));
    return logical > 0 ? logical : TransferUnit;
}

// A new open file description of what `fd` refers to, with `flags`: through /proc, which
// reaches the object itself, never a name that might lead elsewhere by now.
int ReopenThrough(int fd, int flags) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return open(link, flags);
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace

uint32_t SysfsLogicalBlockSize(const char* sysDevBlockDir, uint32_t major, uint32_t minor) {
    char path[512];
    // A partition's directory has no queue of its own: its disk's directory is its parent.
    for (const char* queue : {"queue", "../queue"}) {
        const int length = snprintf(path, sizeof path, "%s/%u:%u/%s/logical_block_size", sysDevBlockDir, major,
                                    minor, queue);
        if (length < 0 || static_cast<size_t>(length) >= sizeof path) return 0;
        const uint32_t size = ReadSizeFile(path);
        if (size > 0) return size;
    }
    return 0;
}

bool OpenDirectTarget(const char* path, TestMode mode, uint32_t streamCount, DirectTarget* target, int* error,
                      const OpenedTargetCheck& check) {
    *target = EmptyDirectTarget();

    int flags = 0;
    if (!path || !*path || streamCount == 0 || streamCount > MaxStreams || !OpenFlags(mode, &flags)) {
        *error = EINVAL;
        return false;
    }
    // A path descriptor pins the object without opening it for I/O, so that it can be
    // examined first: opening a FIFO cannot hang, and a terminal is never touched.
    OwnedFd object(open(path, O_PATH | O_CLOEXEC));
    if (object.get() < 0) {
        *error = errno;
        return false;
    }
    struct stat named {};
    if (fstat(object.get(), &named) != 0) {
        *error = errno;
        return false;
    }
    if (const int refusal = RefusalFor(named.st_mode)) {
        *error = refusal;
        return false;
    }

    // A device to be written is claimed exclusively by the first stream: the kernel then
    // refuses it while a file system, swap or device mapper holds it (EBUSY), and keeps
    // them from taking it during the test. The further streams open it without a claim
    // of their own, which the kernel allows beside it.
    const bool claim = S_ISBLK(named.st_mode) && mode != Read;
    OwnedFd first(ReopenThrough(object.get(), flags | (claim ? O_EXCL : 0)));
    if (first.get() < 0) {
        // EINVAL here means the file system refuses direct I/O; buffered figures would not
        // be what was asked for, so there is no fallback.
        *error = errno;
        return false;
    }
    struct stat opened {};
    if (fstat(first.get(), &opened) != 0) {
        *error = errno;
        return false;
    }
    if (!SameObject(named, opened)) {
        *error = ESTALE;
        return false;
    }
    if (check && !check(first.get())) {
        *error = EPERM;
        return false;
    }

    int64_t size = 0;
    uint32_t sectorSize = 0;
    if (S_ISBLK(opened.st_mode)) {
        uint64_t bytes = 0;
        int logical = 0;
        if (ioctl(first.get(), BLKGETSIZE64, &bytes) != 0 || ioctl(first.get(), BLKSSZGET, &logical) != 0) {
            *error = errno;
            return false;
        }
        size = static_cast<int64_t>(bytes);
        sectorSize = logical > 0 ? static_cast<uint32_t>(logical) : TransferUnit;
    } else {
        size = opened.st_size;
        sectorSize = FileSectorSize(first.get(), opened.st_dev);
    }

    // Each stream gets a description of its own, as independent as the duplicated
    // handles of the Windows build, of the very object the first one has open.
    target->fds[0] = first.Release();
    target->streamCount = 1;
    for (uint32_t i = 1; i < streamCount; ++i) {
        const int fd = ReopenThrough(target->fds[0], flags);
        struct stat again {};
        if (fd < 0 || fstat(fd, &again) != 0 || !SameObject(opened, again)) {
            *error = fd < 0 ? errno : ESTALE;
            if (fd >= 0) close(fd);
            CloseDirectTarget(target);
            return false;
        }
        target->fds[i] = fd;
        target->streamCount = i + 1;
    }
    target->size = size;
    target->sectorSize = sectorSize;
    target->blockDevice = S_ISBLK(opened.st_mode);
    return true;
}

void CloseDirectTarget(DirectTarget* target) {
    // Bounded by streamCount, so that a zeroed record never closes descriptor 0.
    for (uint32_t i = 0; i < target->streamCount && i < MaxStreams; ++i) {
        if (target->fds[i] >= 0) close(target->fds[i]);
        target->fds[i] = -1;
    }
    target->streamCount = 0;
}

// The write guard over the running system's /proc and /sys, the loop driver and the
// kernel's exclusive claims.
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/device_guard.h"
#include "cli/owned_fd_linux.h"

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

DeviceNumber NumberOf(dev_t device) { return {major(device), minor(device)}; }

// Whether the descriptor has the block device `number` open.
bool IsBlockDevice(int fd, DeviceNumber number) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISBLK(status.st_mode) && NumberOf(status.st_rdev) == number;
}

class LinuxSystemFiles final : public SystemFiles {
public:
    // /proc and sysfs files report no size: read until the end.
    bool ReadText(const std::string& path, std::string* text) override {
        const OwnedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) return false;
        text->clear();
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(file.get(), chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            text->append(chunk, static_cast<size_t>(got));
        }
    }

    bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
        const std::unique_ptr<DIR, DirectoryCloser> directory(opendir(path.c_str()));
        if (!directory) return false;
        names->clear();
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(directory.get());
            if (entry == nullptr) return errno == 0;
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names->push_back(name);
        }
    }

    bool BlockDeviceNumber(const std::string& path, DeviceNumber* number) override {
        struct stat status;
        if (stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return false;
        *number = NumberOf(status.st_rdev);
        return true;
    }

    bool FileAt(const std::string& path, FileIdentity* file) override {
        struct stat status;
        if (stat(path.c_str(), &status) != 0) return false;
        *file = {NumberOf(status.st_dev), status.st_ino};
        return true;
    }

    bool LoopStatus(const std::string& sysfsName, DeviceNumber number, LoopBacking* backing) override {
        // Opening a loop device without O_EXCL claims nothing and changes nothing.
        const OwnedFd loop(open(("/dev/" + sysfsName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (loop.get() < 0 || !IsBlockDevice(loop.get(), number)) return false;
        loop_info64 info{};
        if (ioctl(loop.get(), LOOP_GET_STATUS64, &info) != 0) return false;
        // The driver encodes these as the kernel encodes st_dev.
        backing->file = {NumberOf(static_cast<dev_t>(info.lo_device)), info.lo_inode};
        backing->device = NumberOf(static_cast<dev_t>(info.lo_rdevice));
        return true;
    }

    int ProbeExclusive(const std::string& nodePath, DeviceNumber number) override {
        const OwnedFd device(open(nodePath.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK));
        if (device.get() < 0) return errno;
        return IsBlockDevice(device.get(), number) ? 0 : ENODEV;
    }
};

// Asks the kernel whether the file open for writing on `fd` is an active swap file, by an
// allocation that cannot succeed: the kernel refuses a swap file's allocations as busy
// (ETXTBSY) before it finds a range past the largest file size too large (EFBIG).
// Nothing is allocated either way.
SwapAnswer AskWhetherSwapFile(int fd) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, INT64_MAX, 1) == 0) return SwapAnswer::NoAnswer;
    if (errno == ETXTBSY) return SwapAnswer::Swap;
    return errno == EFBIG ? SwapAnswer::NotSwap : SwapAnswer::NoAnswer;
}

// The name of what `fd` has open, from this mount namespace's root, when that name still
// leads to it; empty otherwise.
std::string NameOfOpenFile(int fd, const struct stat& opened) {
    char name[PATH_MAX + 1];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, PATH_MAX);
    if (length <= 0 || name[0] != '/') return "";
    name[length] = '\0';
    struct stat named;
    if (stat(name, &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return "";
    return name;
}

}  // namespace

GuardDecision JudgeOpenedWriteTarget(int fd, const std::string& path) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        return {GuardVerdict::Unknown, "cannot examine " + path + ": " + strerror(error)};
    }
    LinuxSystemFiles files;
    if (S_ISBLK(status.st_mode)) return JudgeWriteTarget(files, NumberOf(status.st_rdev), path);
    if (S_ISREG(status.st_mode)) {
        const OpenedFile file{{NumberOf(status.st_dev), status.st_ino}, NameOfOpenFile(fd, status), AskWhetherSwapFile(fd)};
        return JudgeWriteFile(files, file, path);
    }
    return {GuardVerdict::Allowed, ""};
}

GuardDecision ExplainBusyDevice(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return {GuardVerdict::Allowed, ""};
    LinuxSystemFiles files;
    return JudgeWriteTarget(files, NumberOf(status.st_rdev), path);
}

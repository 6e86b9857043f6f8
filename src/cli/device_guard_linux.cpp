// The write guard over the running system's /proc and /sys.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/device_guard.h"

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

class LinuxSystemFiles final : public SystemFiles {
public:
    // /proc and sysfs files report no size: read until the end.
    bool ReadText(const std::string& path, std::string* text) override {
        const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
        *number = {major(status.st_rdev), minor(status.st_rdev)};
        return true;
    }
};

}  // namespace

GuardDecision JudgeWriteTargetOnThisSystem(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        const int error = errno;
        return {GuardVerdict::Unknown, "cannot examine " + path + ": " + strerror(error)};
    }
    if (!S_ISBLK(status.st_mode)) return {GuardVerdict::Allowed, ""};
    LinuxSystemFiles files;
    return JudgeWriteTarget(files, {major(status.st_rdev), minor(status.st_rdev)}, path);
}

/*
 * Prepares and tears down what the direct-I/O tests run on. MakeDirectIoDir tries one parent after
 * another, makes a TempDir in it and keeps the first that passes a real O_DIRECT write. The file
 * helpers work through ordinary descriptors, and LoopDevice turns an image file into a block
 * device. Failures come back as false, an empty vector, a null pointer or a reason string, so the
 * calling test chooses between failing and skipping.
 */
#include "cli/direct_io_linux.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// remove() unlinks files and rmdirs directories, so one callback serves both. A non-zero result
// ends the nftw walk at that entry.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Writes one aligned block with O_DIRECT: opening alone does not prove that a file
// system takes direct I/O.
bool TakesDirectIo(const std::string& dir) {
    const std::string probe = dir + "/probe";
    const int fd = open(probe.c_str(), O_CREAT | O_RDWR | O_DIRECT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    void* block = nullptr;
    bool written = false;
    // Address, length and offset are all multiples of 4096, which suits 512-byte sectors too.
    if (posix_memalign(&block, 4096, 4096) == 0) {
        memset(block, 0, 4096);
        written = pwrite(fd, block, 4096, 0) == 4096;
        free(block);
    }
    close(fd);
    unlink(probe.c_str());
    return written;
}

}  // namespace

TempDir::TempDir(const std::string& parent) {
    std::string pattern = parent + "/velmora-direct-XXXXXX";
    // mkdtemp fills in the X's in place. On failure path_ stays empty, which is what made() tests.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a directory after its contents, when it can be removed; FTW_PHYS removes
    // symbolic links themselves instead of following them.
    if (made()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::unique_ptr<TempDir> MakeDirectIoDir(std::string* why) {
    std::vector<std::string> parents;
    for (const char* variable : {"VELMORA_DIRECT_IO_DIR", "TMPDIR"}) {
        const char* value = getenv(variable);
        // An empty value is skipped like an unset one; otherwise the pattern would land in the
        // root directory.
        if (value && *value) parents.emplace_back(value);
    }
    for (const char* fixed : {"/var/tmp", "/tmp"}) parents.emplace_back(fixed);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) parents.emplace_back(cwd);

    std::string tried;
    for (const std::string& parent : parents) {
        auto dir = std::make_unique<TempDir>(parent);
        // A rejected candidate is destroyed at the end of its round, which removes its directory
        // before the next parent is tried.
        if (dir->made() && TakesDirectIo(dir->path())) return dir;
        tried += (tried.empty() ? "" : ", ") + parent;
    }
    *why = "no scratch directory takes O_DIRECT (tried " + tried + "); set VELMORA_DIRECT_IO_DIR to one on a disk";
    return nullptr;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as failure; there is no loop to finish it.
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        // Empty means either an empty file or a failure; callers cannot tell which.
        if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    }
    close(fd);
    return bytes;
}

bool WriteAt(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    // Without O_CREAT and O_TRUNC the file must already exist, and bytes outside the written range
    // stay as they were.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

LoopDevice::LoopDevice(const std::string& image, uint32_t blockSize) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        why_ = std::string("cannot open /dev/loop-control: ") + strerror(errno);
        return;
    }
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (backing < 0) {
        why_ = "cannot open the image " + image + ": " + strerror(errno);
        close(control);
        return;
    }
    // Another process may take the free device between the question and the claim.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        // This only names a free device and does not reserve it, hence the retries.
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            why_ = std::string("no free loop device: ") + strerror(errno);
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            why_ = "cannot open " + path + ": " + strerror(errno);
            break;
        }
        loop_config config{};
        config.fd = static_cast<uint32_t>(backing);
        config.block_size = blockSize;
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            fd_ = fd;
            path_ = path;
            why_.clear();
            break;
        }
        why_ = "cannot attach " + path + ": " + strerror(errno);
        // Only EBUSY, a lost race, is worth another round. errno is read before close() can change
        // it.
        const bool taken = errno == EBUSY;
        close(fd);
        if (!taken) break;
    }
    // An attached device holds its own reference to the image, so both descriptors can go on
    // success and failure alike.
    close(backing);
    close(control);
}

LoopDevice::~LoopDevice() {
    if (fd_ < 0) return;
    ioctl(fd_, LOOP_CLR_FD, 0);
    close(fd_);
}

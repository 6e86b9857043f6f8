// What the Linux direct-I/O tests stand on: a scratch directory on a file system that takes
// O_DIRECT, plain (buffered) file access to check what landed, and loop devices that the
// tests make and remove themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A directory made with mkdtemp under `parent`, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string Join(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A scratch directory where O_DIRECT works, tried in $VELMORA_DIRECT_IO_DIR, $TMPDIR,
// /var/tmp, /tmp and the working directory in turn (tmpfs and some overlays refuse it).
// Null with the reason in *why when none will do.
std::unique_ptr<TempDir> MakeDirectIoDir(std::string* why);

// Whole-file access through the page cache, never with O_DIRECT: it checks what the
// direct requests did.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool WriteAt(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes);

// A loop device over `image` with the given logical block size. The kernel detaches it
// when its last descriptor closes, so a test that dies leaves none behind; the destructor
// detaches it at once.
class LoopDevice {
public:
    LoopDevice(const std::string& image, uint32_t blockSize);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }  // when not attached

private:
    int fd_ = -1;
    std::string path_;
    std::string why_;
};

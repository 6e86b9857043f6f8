// A lying device for the Linux tests: velmora_lying_device (lying_device_linux.cpp) mounted
// in a fresh folder of its own, serving one file that keeps its data the way the lie says.
// The mount, its server and the folder are gone when the object is, also when a test fails;
// the server ends by itself when the test process dies.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

enum class Lie {
    Healthy,     // keeps every byte
    Alias,       // keeps only `at` bytes: offset X >= at is offset X mod at
    Drop,        // writes at or past `at` vanish; reads there give zeros
    Misdirect,   // bytes written in [at, at + length) land 4096 bytes further (length 0: to the end)
    ReadErrors,  // reads that touch [at, at + length) fail with EIO
    Slow,        // writes below `at` go at bytesPerSecondBefore, at or past it at bytesPerSecondAfter
};

struct LyingDeviceSetup {
    Lie lie = Lie::Healthy;
    int64_t claimedBytes = 0;
    int64_t at = 0;
    int64_t length = 0;
    int64_t bytesPerSecondBefore = 0;
    int64_t bytesPerSecondAfter = 0;
};

// Why no lying device can be mounted on this machine (no helper built, no usable
// /dev/fuse), or "" when one can: a test skips with this reason.
std::string LyingDeviceUnavailable();

class LyingDevice {
public:
    explicit LyingDevice(const LyingDeviceSetup& setup);
    ~LyingDevice();
    LyingDevice(const LyingDevice&) = delete;
    LyingDevice& operator=(const LyingDevice&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }  // when not mounted: what went wrong, with the server's output
    const std::string& file() const { return file_; }  // the lying file
    // A path beside the mount, for a test's own files; removed with the folder.
    std::string Scratch(const std::string& name) const { return folder_ + "/" + name; }

private:
    bool WaitForTheFile(int64_t claimedBytes);
    void StopServer();

    std::string folder_;
    std::string mountPoint_;
    std::string file_;
    std::string why_;
    pid_t server_ = -1;
    bool mounted_ = false;
};

// The lying device itself, with plain direct reads and writes: each lie does what the tests
// of velmora-cli on it take it to do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/lying_device_linux.h"

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// An aligned buffer for direct I/O.
struct DirectBuffer {
    explicit DirectBuffer(int64_t size) : size(size) {
        void* memory = nullptr;
        if (posix_memalign(&memory, 4096, static_cast<size_t>(size)) == 0) bytes.reset(static_cast<uint8_t*>(memory));
    }
    struct Free {
        void operator()(uint8_t* p) const { free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    int64_t size;
};

// One step of a case: write `length` bytes of `fill` at `offset`, or read them and expect
// every byte to be `fill` (or the read to fail with `error`).
struct Step {
    enum Kind { Write, Read } kind;
    int64_t offset;
    int64_t length;
    uint8_t fill;
    int error = 0;
};

struct LieCase {
    const char* name;
    LyingDeviceSetup setup;
    std::vector<Step> steps;
};

Step W(int64_t offset, int64_t length, uint8_t fill) { return {Step::Write, offset, length, fill}; }
Step R(int64_t offset, int64_t length, uint8_t fill) { return {Step::Read, offset, length, fill}; }
Step ReadFails(int64_t offset, int64_t length, int error) { return {Step::Read, offset, length, 0, error}; }

// Where the bytes first differ from `fill`, or -1.
int64_t FirstOther(const uint8_t* bytes, int64_t length, uint8_t fill) {
    for (int64_t i = 0; i < length; ++i) {
        if (bytes[i] != fill) return i;
    }
    return -1;
}

class LyingDeviceSelfTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = LyingDeviceUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }
};

const int64_t Size = 16 * MiB;

TEST_F(LyingDeviceSelfTest, EachLieKeepsWhatItSaysAndNothingElse) {
    const LieCase cases[] = {
        {"healthy", {Lie::Healthy, Size}, {W(15 * MiB, MiB, 'h'), R(15 * MiB, MiB, 'h'), R(0, 4 * KiB, 0)}},
        {"alias past 4 MiB",
         {Lie::Alias, Size, 4 * MiB},
         {W(13 * MiB, 64 * KiB, 'a'), R(MiB, 64 * KiB, 'a'), W(MiB, 64 * KiB, 'b'), R(13 * MiB, 64 * KiB, 'b'),
          R(5 * MiB, 64 * KiB, 'b'),
          // A write across the real end goes on at the start.
          W(4 * MiB - 4 * KiB, 8 * KiB, 'c'), R(0, 4 * KiB, 'c'), R(12 * MiB - 4 * KiB, 4 * KiB, 'c')}},
        {"drop past 8 MiB",
         {Lie::Drop, Size, 8 * MiB},
         {W(8 * MiB - 4 * KiB, 8 * KiB, 'd'), R(8 * MiB - 4 * KiB, 4 * KiB, 'd'), R(8 * MiB, 4 * KiB, 0),
          W(15 * MiB, MiB, 'd'), R(15 * MiB, MiB, 0)}},
        {"misdirect 64 KiB at 8 MiB",
         {Lie::Misdirect, Size, 8 * MiB, 64 * KiB},
         {W(8 * MiB - 4 * KiB, 12 * KiB, 'm'), R(8 * MiB - 4 * KiB, 4 * KiB, 'm'), R(8 * MiB, 4 * KiB, 0),
          R(8 * MiB + 4 * KiB, 8 * KiB, 'm'),
          // Past the range, writes land where they were sent.
          W(9 * MiB, 4 * KiB, 'n'), R(9 * MiB, 4 * KiB, 'n')}},
        {"misdirect to the end",
         {Lie::Misdirect, Size, 8 * MiB},
         {W(15 * MiB, MiB, 'e'), R(15 * MiB, 4 * KiB, 0), R(15 * MiB + 4 * KiB, MiB - 4 * KiB, 'e')}},
        {"read errors in 1 MiB at 8 MiB",
         {Lie::ReadErrors, Size, 8 * MiB, MiB},
         {W(8 * MiB, 4 * KiB, 'r'), ReadFails(8 * MiB, 4 * KiB, EIO), ReadFails(9 * MiB - 4 * KiB, 4 * KiB, EIO),
          R(8 * MiB - 4 * KiB, 4 * KiB, 0), W(9 * MiB, 4 * KiB, 'r'), R(9 * MiB, 4 * KiB, 'r')}},
    };
    for (const LieCase& c : cases) {
        SCOPED_TRACE(c.name);
        LyingDevice device(c.setup);
        ASSERT_TRUE(device.mounted()) << device.why();
        // velmora-cli opens its targets so; a FUSE file of direct I/O takes it.
        const int fd = open(device.file().c_str(), O_RDWR | O_DIRECT | O_DSYNC | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "O_DIRECT open: " << strerror(errno);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.offset));
            DirectBuffer buffer(step.length);
            ASSERT_TRUE(buffer.bytes);
            if (step.kind == Step::Write) {
                memset(buffer.bytes.get(), step.fill, static_cast<size_t>(step.length));
                EXPECT_EQ(pwrite(fd, buffer.bytes.get(), static_cast<size_t>(step.length), step.offset), step.length)
                    << strerror(errno);
                continue;
            }
            memset(buffer.bytes.get(), ~step.fill, static_cast<size_t>(step.length));
            const ssize_t got = pread(fd, buffer.bytes.get(), static_cast<size_t>(step.length), step.offset);
            if (step.error != 0) {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(errno, step.error) << strerror(errno);
                continue;
            }
            ASSERT_EQ(got, step.length) << strerror(errno);
            EXPECT_EQ(FirstOther(buffer.bytes.get(), step.length, step.fill), -1);
        }
        close(fd);
    }
}

TEST_F(LyingDeviceSelfTest, ItsFileEndsWhereItClaimsAndTheMountGoesWithTheObject) {
    std::string mountFile;
    {
        LyingDevice device({Lie::Alias, 128 * MiB, 32 * MiB});
        ASSERT_TRUE(device.mounted()) << device.why();
        mountFile = device.file();
        struct stat status {};
        ASSERT_EQ(stat(device.file().c_str(), &status), 0);
        EXPECT_EQ(status.st_size, 128 * MiB) << "it claims what it does not keep";
        const int fd = open(device.file().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        ASSERT_GE(fd, 0) << strerror(errno);
        DirectBuffer buffer(4 * KiB);
        EXPECT_EQ(pread(fd, buffer.bytes.get(), 4 * KiB, 128 * MiB - 4 * KiB), 4 * KiB);
        EXPECT_EQ(pread(fd, buffer.bytes.get(), 4 * KiB, 128 * MiB), 0) << "nothing past its end";
        close(fd);
    }
    struct stat status {};
    EXPECT_NE(stat(mountFile.c_str(), &status), 0) << "unmounted and removed";
    const std::string folder = mountFile.substr(0, mountFile.find("/mount/"));
    EXPECT_NE(stat(folder.c_str(), &status), 0) << folder << " is left behind";
}

// How long writing `bytes` of 1 MiB requests from `offset` takes.
double SecondsToWrite(int fd, int64_t offset, int64_t bytes) {
    DirectBuffer buffer(MiB);
    memset(buffer.bytes.get(), 's', MiB);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < bytes; done += MiB) {
        if (pwrite(fd, buffer.bytes.get(), MiB, offset + done) != MiB) return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The device's pacing is what the rate tests of velmora-cli lean on: each phase takes at
// least its bytes' time at its rate (a loaded machine may only make it slower).
TEST_F(LyingDeviceSelfTest, TheSlowLieHoldsEachPhaseToItsRate) {
    const int64_t before = 64 * MiB;  // bytes per second
    const int64_t after = 8 * MiB;
    LyingDevice device({Lie::Slow, 32 * MiB, 16 * MiB, 0, before, after});
    ASSERT_TRUE(device.mounted()) << device.why();
    const int fd = open(device.file().c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0) << strerror(errno);
    const double fast = SecondsToWrite(fd, 0, 16 * MiB);
    const double slow = SecondsToWrite(fd, 16 * MiB, 4 * MiB);
    close(fd);
    // Up to 10 ms of idle time is made up at the start of a phase.
    EXPECT_GE(fast, 16.0 * MiB / before - 0.011);
    EXPECT_GE(slow, 4.0 * MiB / after - 0.011);
}

}  // namespace

/*
 * Checks OpenDirectTarget, CloseDirectTarget and SysfsLogicalBlockSize against real files, loop
 * devices and a made-up sysfs tree. DirectTargetTest gives each test a fresh directory that takes
 * O_DIRECT, or skips it; the loop-device tests also skip when no device can be attached.
 * Descriptors are examined with fcntl and lseek, so the kernel's view is tested along with the
 * returned record. SysfsTree needs only plain files under /tmp and so does not depend on direct
 * I/O.
 */
#include "cli/direct_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/direct_io_linux.h"

namespace {

// Closes the target whatever the test's outcome.
struct OpenedTarget {
    // Starts zeroed, so the destructor can also run after a failed open or an early return from an
    // ASSERT.
    DirectTarget target{};
    ~OpenedTarget() { CloseDirectTarget(&target); }
};

// Makes a pattern that steps by 7 modulo 256: Bytes(4, 3) gives 3, 10, 17, 24. As 7 is odd, all
// 256 values occur before the pattern repeats.
std::vector<uint8_t> Bytes(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
    return bytes;
}

class DirectTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        dir_ = MakeDirectIoDir(&why);
        // A skip in SetUp keeps the test body from running, so the bodies use dir_ without a null
        // check.
        if (!dir_) GTEST_SKIP() << why;
    }

    // Outlives the locals of the test body, so targets and loop devices are closed before the
    // directory is removed.
    std::unique_ptr<TempDir> dir_;
};

// What the descriptors of one mode must show: access is compared under O_ACCMODE, dsync with the
// presence of the O_DSYNC bit.
struct ModeAccess {
    TestMode mode;
    int access;
    bool dsync;
};

// Write expects O_RDWR just like the modes that read back. The contents are compared after each
// mode, so truncation or a stray write while opening would show up.
TEST_F(DirectTargetTest, OpensEveryStreamDirectlyWithTheAccessItsModeNeeds) {
    const std::string path = dir_->Join("target");
    const std::vector<uint8_t> contents = Bytes(65536, 3);
    ASSERT_TRUE(WriteWholeFile(path, contents));
    for (const ModeAccess& expected : {ModeAccess{Read, O_RDONLY, false}, ModeAccess{Write, O_RDWR, true},
                                       ModeAccess{WriteRead, O_RDWR, true}, ModeAccess{WriteReadVerify, O_RDWR, true}}) {
        SCOPED_TRACE(expected.mode);
        {
            // The inner scope closes all streams before the file is read back.
            OpenedTarget opened;
            int error = 0;
            ASSERT_TRUE(OpenDirectTarget(path.c_str(), expected.mode, 3, &opened.target, &error)) << strerror(error);
            ASSERT_EQ(opened.target.streamCount, 3u);
            EXPECT_FALSE(opened.target.blockDevice);
            for (uint32_t i = 0; i < 3; ++i) {
                const int flags = fcntl(opened.target.fds[i], F_GETFL);
                ASSERT_GE(flags, 0) << "stream " << i;
                EXPECT_EQ(flags & O_ACCMODE, expected.access) << "stream " << i;
                EXPECT_NE(flags & O_DIRECT, 0) << "stream " << i;
                EXPECT_EQ((flags & O_DSYNC) != 0, expected.dsync) << "stream " << i;
                // Close-on-exec belongs to the descriptor, not to the open file, so it is read
                // with F_GETFD instead of F_GETFL.
                EXPECT_NE(fcntl(opened.target.fds[i], F_GETFD) & FD_CLOEXEC, 0) << "stream " << i;
            }
            for (uint32_t i = 3; i < MaxStreams; ++i) EXPECT_EQ(opened.target.fds[i], -1);
            // Separate opens, not duplicates: moving one stream's position leaves the others'.
            ASSERT_EQ(lseek(opened.target.fds[0], 4096, SEEK_SET), 4096);
            EXPECT_EQ(lseek(opened.target.fds[1], 0, SEEK_CUR), 0);
            EXPECT_EQ(lseek(opened.target.fds[2], 0, SEEK_CUR), 0);
        }
        EXPECT_EQ(ReadWholeFile(path), contents) << "opening changed the file";
    }
}

// The writing modes matter most here, because an O_CREAT among their flags would make the open
// succeed and leave a new file behind.
TEST_F(DirectTargetTest, MissingFileIsAnErrorAndIsNeverCreated) {
    const std::string path = dir_->Join("absent");
    for (TestMode mode : {Read, Write, WriteRead, WriteReadVerify}) {
        SCOPED_TRACE(mode);
        OpenedTarget opened;
        int error = 0;
        EXPECT_FALSE(OpenDirectTarget(path.c_str(), mode, 4, &opened.target, &error));
        EXPECT_EQ(error, ENOENT);
        EXPECT_EQ(opened.target.streamCount, 0u);
        // The record went in zeroed, so the failed call itself must have put -1 in the slots; a
        // leftover 0 would name stdin.
        for (int fd : opened.target.fds) EXPECT_EQ(fd, -1);
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "the target was created";
    }
}

// Covers a directory, a character device and a FIFO. The directory has its own error, EISDIR; the
// other two share ENOTBLK, whether the mode reads or writes.
TEST_F(DirectTargetTest, RefusesWhatIsNeitherAFileNorABlockDevice) {
    const std::string fifo = dir_->Join("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int error;
    };
    // Opening a FIFO for reading would wait for a writer forever: it must be refused
    // before any open.
    for (const Case& c : {Case{dir_->path(), EISDIR}, Case{"/dev/null", ENOTBLK}, Case{fifo, ENOTBLK}}) {
        for (TestMode mode : {Read, Write}) {
            SCOPED_TRACE(c.path + " mode " + std::to_string(mode));
            OpenedTarget opened;
            int error = 0;
            EXPECT_FALSE(OpenDirectTarget(c.path.c_str(), mode, 2, &opened.target, &error));
            EXPECT_EQ(error, c.error) << strerror(error);
            EXPECT_EQ(opened.target.streamCount, 0u);
        }
    }
}

TEST_F(DirectTargetTest, RefusesArgumentsNoTestCanUse) {
    // The file exists, so EINVAL in the cases that use it comes from the stream count or the mode
    // and not from a missing target.
    const std::string path = dir_->Join("target");
    ASSERT_TRUE(WriteWholeFile(path, Bytes(4096, 0)));
    struct Case {
        const char* path;
        TestMode mode;
        uint32_t streams;
    };
    // 0 and MaxStreams + 1 lie just outside the accepted range of counts. For the empty path
    // open() itself would report ENOENT, so EINVAL shows that the argument is checked first.
    for (const Case& c : {Case{path.c_str(), Read, 0}, Case{path.c_str(), Read, MaxStreams + 1},
                          Case{path.c_str(), TestModeNone, 1}, Case{path.c_str(), static_cast<TestMode>(9), 1},
                          Case{"", Read, 1}, Case{nullptr, Read, 1}}) {
        // The trace leaves out the path because one case passes null, which must not reach a
        // std::string.
        SCOPED_TRACE(std::to_string(c.mode) + " streams " + std::to_string(c.streams));
        OpenedTarget opened;
        int error = 0;
        EXPECT_FALSE(OpenDirectTarget(c.path, c.mode, c.streams, &opened.target, &error));
        EXPECT_EQ(error, EINVAL);
        EXPECT_EQ(opened.target.streamCount, 0u);
    }
}

// The upper end of the range: MaxStreams is accepted, while RefusesArgumentsNoTestCanUse sees one
// more refused.
TEST_F(DirectTargetTest, AllSixteenStreamsOpen) {
    const std::string path = dir_->Join("target");
    ASSERT_TRUE(WriteWholeFile(path, Bytes(8192, 0)));
    OpenedTarget opened;
    int error = 0;
    ASSERT_TRUE(OpenDirectTarget(path.c_str(), WriteReadVerify, MaxStreams, &opened.target, &error));
    EXPECT_EQ(opened.target.streamCount, MaxStreams);
    for (uint32_t i = 0; i < MaxStreams; ++i) EXPECT_GE(fcntl(opened.target.fds[i], F_GETFL), 0) << i;
}

TEST_F(DirectTargetTest, ReportsAFilesSizeAndTheSectorSizeOfItsDisk) {
    // The middle size is 12817 bytes, 17 more than 25 sectors of 512, so rounding to whole sectors
    // would be noticed. Size 0 shows that an empty file still opens.
    for (size_t size : {size_t{0}, size_t{3 * 4096 + 512 + 17}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const std::string path = dir_->Join("sized");
        ASSERT_TRUE(WriteWholeFile(path, Bytes(size, 1)));
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The result is 0 when the file system's device number has no usable sysfs entry. Then
        // only the general checks on the sector size below apply.
        const uint32_t disk = SysfsLogicalBlockSize("/sys/dev/block", major(info.st_dev), minor(info.st_dev));
        for (TestMode mode : {Read, Write}) {
            OpenedTarget opened;
            int error = 0;
            ASSERT_TRUE(OpenDirectTarget(path.c_str(), mode, 2, &opened.target, &error)) << strerror(error);
            EXPECT_EQ(opened.target.size, static_cast<int64_t>(size));
            const uint32_t sector = opened.target.sectorSize;
            // Zero would pass the power-of-two test below, so it is ruled out first. For 4096,
            // 4096 & 4095 is 0; for 4608, 4608 & 4607 leaves 4096.
            EXPECT_GT(sector, 0u);
            EXPECT_EQ(sector & (sector - 1), 0u) << sector << " is no power of two";
            // On a file system straight on a disk, direct I/O needs the disk's own sectors.
            if (disk > 0) {
                EXPECT_EQ(sector, disk);
            }
        }
    }
}

TEST_F(DirectTargetTest, ClosingTwiceOrANeverOpenedTargetIsHarmless) {
    const std::string path = dir_->Join("target");
    ASSERT_TRUE(WriteWholeFile(path, Bytes(4096, 0)));
    DirectTarget target{};
    // A zeroed record holds descriptor 0 in every slot but none is open: stdin stays.
    CloseDirectTarget(&target);
    // Needs the test process to have been started with descriptor 0 open.
    EXPECT_GE(fcntl(0, F_GETFD), 0);

    int error = 0;
    ASSERT_TRUE(OpenDirectTarget(path.c_str(), Read, 2, &target, &error));
    // Kept aside because closing overwrites the slot with -1. The number is then used to ask the
    // kernel whether the descriptor is really gone.
    const int first = target.fds[0];
    CloseDirectTarget(&target);
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
    EXPECT_EQ(target.streamCount, 0u);
    EXPECT_EQ(target.fds[0], -1);
    EXPECT_EQ(target.fds[1], -1);
    // The second close has nothing to compare; it must simply return with the record already
    // reset.
    CloseDirectTarget(&target);
}

// A tree shaped like /sys/dev/block: whole disks have a queue directory, a partition's
// entry links into its disk's directory.
class SysfsTree : public ::testing::Test {
protected:
    // Parents come before their children, since mkdir makes one level at a time. A fatal failure
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        MakeDir("devices");
        MakeDir("devices/sda");
        MakeDir("devices/sda/queue");
        Write("devices/sda/queue/logical_block_size", "4096\n");
        // The partition has no queue directory of its own; the 4096 is found only in that of its
        // parent, sda.
        MakeDir("devices/sda/sda1");
        MakeDir("devices/bad");
        MakeDir("devices/bad/queue");
        Write("devices/bad/queue/logical_block_size", "many\n");
        MakeDir("devices/zero");
        MakeDir("devices/zero/queue");
        Write("devices/zero/queue/logical_block_size", "0\n");
        // Has no queue, and neither does its parent, so no block size can be found for it.
        MakeDir("devices/orphan");
        MakeDir("block");
        // Relative link targets are resolved from the directory that holds the link, so
        // ../devices/sda is taken from block/.
        Link("../devices/sda", "block/8:0");
        Link("../devices/sda/sda1", "block/8:1");
        Link("../devices/bad", "block/8:16");
        Link("../devices/zero", "block/8:32");
        Link("../devices/orphan", "block/8:48");
    }

    // An ASSERT returns only from the helper it stands in, so SetUp carries on with its next step
    // after a failure here.
    void MakeDir(const std::string& name) { ASSERT_EQ(mkdir(dir_.Join(name).c_str(), 0700), 0) << name; }
    void Write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(WriteWholeFile(dir_.Join(name), std::vector<uint8_t>(text.begin(), text.end())));
    }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), dir_.Join(name).c_str()), 0) << name;
    }

    TempDir dir_{"/tmp"};
};

// Minor 0 is the disk and 1 its partition, both 4096. The rest must give 0, meaning unknown: 16
// has text that is no number, 32 a size of zero, 48 no queue, and 64 no entry at all.
TEST_F(SysfsTree, FindsTheLogicalBlockSizeOfADiskOrOfThePartitionsDisk) {
    struct Case {
        uint32_t minor;
        uint32_t expected;
    };
    const std::string root = dir_.Join("block");
    for (const Case& c : {Case{0, 4096}, Case{1, 4096}, Case{16, 0}, Case{32, 0}, Case{48, 0}, Case{64, 0}}) {
        EXPECT_EQ(SysfsLogicalBlockSize(root.c_str(), 8, c.minor), c.expected) << "8:" << c.minor;
    }
}

class LoopDeviceTarget : public DirectTargetTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(LoopDeviceTarget, ReportsTheDevicesSizeAndLogicalBlockSize) {
    const uint32_t blockSize = GetParam();
    const std::string image = dir_->Join("image");
    // 8 << 20 is 8388608 zero bytes, a whole number of blocks at both 512 and 4096, so the device
    // can have exactly the image's size.
    ASSERT_TRUE(WriteWholeFile(image, std::vector<uint8_t>(8 << 20)));
    // Declared outside the loop below, so each target is closed before the device is detached.
    LoopDevice loop(image, blockSize);
    if (!loop.attached()) GTEST_SKIP() << "no loop device here: " << loop.why();

    for (TestMode mode : {Read, WriteReadVerify}) {
        SCOPED_TRACE(mode);
        OpenedTarget opened;
        int error = 0;
        ASSERT_TRUE(OpenDirectTarget(loop.path().c_str(), mode, 2, &opened.target, &error)) << strerror(error);
        EXPECT_TRUE(opened.target.blockDevice);
        EXPECT_EQ(opened.target.size, 8 << 20);
        EXPECT_EQ(opened.target.sectorSize, blockSize);
        const int flags = fcntl(opened.target.fds[1], F_GETFL);
        EXPECT_NE(flags & O_DIRECT, 0);
        EXPECT_EQ(flags & O_ACCMODE, mode == Read ? O_RDONLY : O_RDWR);
    }
    struct stat info {};
    ASSERT_EQ(stat(loop.path().c_str(), &info), 0);
    // st_rdev is the number of the device that the node stands for; st_dev would be that of the
    // file system holding the node.
    EXPECT_EQ(SysfsLogicalBlockSize("/sys/dev/block", major(info.st_rdev), minor(info.st_rdev)), blockSize);
}

// The 4096 run would expose code that takes 512-byte sectors for granted.
INSTANTIATE_TEST_SUITE_P(BlockSizes, LoopDeviceTarget, ::testing::Values(512u, 4096u));

TEST_F(DirectTargetTest, ADeviceSomethingElseHoldsIsNotOpenedForWriting) {
    const std::string image = dir_->Join("image");
    ASSERT_TRUE(WriteWholeFile(image, std::vector<uint8_t>(1 << 20)));
    // LoopDevice opens its descriptor without O_EXCL, so it does not stand in the way of the
    // holder's claim below.
    LoopDevice loop(image, 512);
    if (!loop.attached()) GTEST_SKIP() << "no loop device here: " << loop.why();
    // An exclusive claim is what a mounted file system, swap or device mapper holds.
    const int holder = open(loop.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0) << strerror(errno);

    OpenedTarget written;
    int error = 0;
    // The loop device is writable and attached; the holder's claim is the one thing that should
    // make this open fail.
    EXPECT_FALSE(OpenDirectTarget(loop.path().c_str(), Write, 2, &written.target, &error));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(written.target.streamCount, 0u);

    OpenedTarget read;
    // The holder is still open here: reading from a device in use must remain possible.
    EXPECT_TRUE(OpenDirectTarget(loop.path().c_str(), Read, 2, &read.target, &error)) << strerror(error);
    close(holder);
}

}  // namespace

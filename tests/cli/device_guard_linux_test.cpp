// The write guard on this machine's real /proc and /sys, and velmora-cli's write tests
// against every route to a mounted file system. The system's own disks are only examined;
// the loop devices these tests format, mount or swap on are their own, made over image
// files in a RAM-backed temporary directory and removed again, also when a test fails.
#include "cli/device_guard.h"
#include "cli/direct_target.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/swap.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its output (with errors) and exit status.
int RunShell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof(chunk), pipe)) text.append(chunk, got);
    const int status = pclose(pipe);
    if (output != nullptr) *output = text;
    return status;
}

bool HaveTool(const char* name) {
    return RunShell(std::string("command -v ") + name) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// True when `path` is a block device node with the number sysfs gives as "M:m".
bool IsNodeOf(const std::string& path, const std::string& number) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
           std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev)) == number;
}

// The guard's decision on what `path` leads to, judged by what was opened. (A write test
// holds a device exclusively while it is judged; the decision does not depend on that, and
// the device holding root could not be claimed.)
GuardDecision JudgeAsWriteTarget(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {GuardVerdict::Unknown, std::string("cannot open: ") + strerror(errno)};
    const GuardDecision decision = JudgeOpenedWriteTarget(fd, path);
    close(fd);
    return decision;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/dev/shm/velmora-guard-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    // Removes only what the test made, file by file: never a tree that might still hold a mount.
    ~TempDir() {
        for (auto name = made_.rbegin(); name != made_.rend(); ++name) remove(name->c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Image(const std::string& name, off_t bytes) {
        const std::string file = Made(name);
        std::ofstream(file).close();
        EXPECT_EQ(truncate(file.c_str(), bytes), 0) << strerror(errno);
        return file;
    }
    std::string Directory(const std::string& name) {
        const std::string directory = Made(name);
        EXPECT_EQ(mkdir(directory.c_str(), 0700), 0) << strerror(errno);
        return directory;
    }
    // A name that something else makes in here (the kernel, a program the test runs), to
    // be removed with the rest.
    std::string Expect(const std::string& name) { return Made(name); }

private:
    std::string Made(const std::string& name) {
        made_.push_back(path_ + "/" + name);
        return made_.back();
    }

    std::string path_;
    std::vector<std::string> made_;
};

class LoopDevice {
public:
    LoopDevice() = default;
    ~LoopDevice() {
        if (path_.empty()) return;
        if (partitionsAdded_) RunShell("partx -d " + path_);
        RunShell("losetup -d " + path_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // False with losetup's message in *error.
    bool Attach(const std::string& backing, bool scanPartitions, std::string* error) {
        std::string output;
        if (RunShell(std::string("losetup -f --show ") + (scanPartitions ? "-P " : "") + backing, &output) != 0) {
            *error = Trimmed(output);
            return false;
        }
        path_ = Trimmed(output);
        return true;
    }
    // The kernel here may not read partition tables itself; partx adds them by hand.
    bool ShowPartitions(int count) {
        if (!HasPartitions(count) && HaveTool("partx")) partitionsAdded_ = RunShell("partx -a " + path_) == 0;
        return HasPartitions(count);
    }
    std::string Partition(int index) const { return path_ + "p" + std::to_string(index); }
    const std::string& path() const { return path_; }

private:
    bool HasPartitions(int count) const {
        for (int index = 1; index <= count; ++index) {
            struct stat status;
            if (stat(Partition(index).c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return false;
        }
        return true;
    }

    std::string path_;
    bool partitionsAdded_ = false;
};

class Mounting {
public:
    Mounting() = default;
    ~Mounting() {
        if (!point_.empty() && umount2(point_.c_str(), 0) != 0) umount2(point_.c_str(), MNT_DETACH);
    }
    Mounting(const Mounting&) = delete;
    Mounting& operator=(const Mounting&) = delete;

    bool Mount(const std::string& device, const std::string& point, std::string* error, const char* type = "ext4",
               const std::string& options = "", unsigned long flags = 0) {
        if (mount(device.c_str(), point.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) != 0) {
            *error = strerror(errno);
            return false;
        }
        point_ = point;
        return true;
    }
    bool Unmount() {
        if (point_.empty() || umount2(point_.c_str(), 0) != 0) return false;
        point_.clear();
        return true;
    }

private:
    std::string point_;
};

class SwapUse {
public:
    SwapUse() = default;
    ~SwapUse() {
        if (!device_.empty()) swapoff(device_.c_str());
    }
    SwapUse(const SwapUse&) = delete;
    SwapUse& operator=(const SwapUse&) = delete;

    bool Start(const std::string& device, std::string* error) {
        if (swapon(device.c_str(), 0) != 0) {
            *error = strerror(errno);
            return false;
        }
        device_ = device;
        return true;
    }
    // Swap that something else turned on, to be turned off by this name of it.
    void Adopt(const std::string& device) { device_ = device; }

private:
    std::string device_;
};

// An MBR with two Linux partitions: 20 MiB at 1 MiB, and 10 MiB after it.
void WritePartitionTable(const std::string& image) {
    unsigned char sector[512] = {};
    const auto entry = [&sector](int index, uint32_t start, uint32_t count) {
        unsigned char* slot = sector + 446 + 16 * index;
        slot[4] = 0x83;
        for (int byte = 0; byte < 4; ++byte) {
            slot[8 + byte] = static_cast<unsigned char>(start >> (8 * byte));
            slot[12 + byte] = static_cast<unsigned char>(count >> (8 * byte));
        }
    };
    entry(0, 2048, 40960);
    entry(1, 43008, 20480);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(sector), sizeof(sector));
    ASSERT_TRUE(file.good());
}

// Makes loop devices over image files, formats and mounts them: needs root, losetup and
// mkfs.ext4, and a system that lets this process mount.
class DeviceGuardOnLoops : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "attaching loop devices needs root";
        if (!HaveTool("losetup")) GTEST_SKIP() << "losetup is not installed";
        ASSERT_FALSE(dir_.path().empty()) << "mkdtemp failed";
    }

    // Each helper skips the test when the system does not allow the step.
    void AttachOrSkip(LoopDevice* loop, const std::string& backing, bool scanPartitions = false) {
        std::string error;
        if (!loop->Attach(backing, scanPartitions, &error)) GTEST_SKIP() << "losetup cannot attach here: " << error;
    }
    void FormatOrSkip(const std::string& device) {
        if (!HaveTool("mkfs.ext4")) GTEST_SKIP() << "mkfs.ext4 is not installed";
        std::string output;
        ASSERT_EQ(RunShell("mkfs.ext4 -q -F " + device, &output), 0) << output;
    }
    void MountOrSkip(Mounting* mounting, const std::string& device, const std::string& point) {
        std::string error;
        if (!mounting->Mount(device, point, &error)) GTEST_SKIP() << "this system does not let tests mount: " << error;
    }

    // After a helper above skipped the test or failed it.
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    TempDir dir_;
};

TEST(DeviceGuardOnThisSystem, TheDiskHoldingRootIsRefused) {
    std::string rootNumber;
    std::string rootSource;
    std::istringstream mountInfo(ReadFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, point, field;
        fields >> id >> parent >> number >> root >> point;
        if (point != "/") continue;
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        rootNumber = number;
        rootSource = source;
    }
    ASSERT_FALSE(rootNumber.empty()) << "no mount on / in /proc/self/mountinfo";
    struct stat status;
    if (rootNumber.starts_with("0:") && stat(rootSource.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
        rootNumber = std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    }
    std::error_code error;
    fs::path device = fs::canonical("/sys/dev/block/" + rootNumber, error);
    if (error) GTEST_SKIP() << "/ is on no block device here (" << rootNumber << " " << rootSource << ")";

    std::vector<fs::path> devices = {device};  // the root partition, then its disk
    if (fs::exists(device / "partition")) devices.push_back(device.parent_path());
    for (const fs::path& sysfsDirectory : devices) {
        const std::string node = "/dev/" + sysfsDirectory.filename().string();
        if (!IsNodeOf(node, Trimmed(ReadFile(sysfsDirectory / "dev")))) {
            GTEST_SKIP() << node << " is not the node of " << sysfsDirectory;
        }
        // This system may not let even root open its own disk: judged by its name, as a
        // write test's refused claim is explained.
        const GuardDecision decision = ExplainBusyDevice(node);
        SCOPED_TRACE(node);
        EXPECT_EQ(decision.verdict, GuardVerdict::RootFileSystem) << decision.reason;
        EXPECT_TRUE(decision.reason.ends_with(" holds the root file system")) << decision.reason;
        EXPECT_NE(decision.reason.find(node), std::string::npos) << decision.reason;
    }
}

TEST(DeviceGuardOnThisSystem, PathsThatAreNoBlockDevice) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.Image("target.bin", 1 << 20);

    for (const std::string& path : {std::string("/dev/null"), file}) {
        const GuardDecision decision = JudgeAsWriteTarget(path);
        EXPECT_EQ(decision.verdict, GuardVerdict::Allowed) << path << ": " << decision.reason;
    }
}

TEST_F(DeviceGuardOnLoops, ALoopDeviceIsAllowedUntilItIsMounted) {
    LoopDevice loop;
    AttachOrSkip(&loop, dir_.Image("disk.img", 32 << 20));
    if (Stopped()) return;
    const GuardDecision unmounted = JudgeAsWriteTarget(loop.path());
    EXPECT_EQ(unmounted.verdict, GuardVerdict::Allowed) << unmounted.reason;

    FormatOrSkip(loop.path());
    if (Stopped()) return;
    const std::string point = dir_.Directory("mnt");
    Mounting mounting;
    MountOrSkip(&mounting, loop.path(), point);
    if (Stopped()) return;
    const GuardDecision mounted = JudgeAsWriteTarget(loop.path());
    EXPECT_EQ(mounted.verdict, GuardVerdict::Mounted);
    EXPECT_EQ(mounted.reason, loop.path() + " is mounted on " + point);

    // A link to the node is the same device.
    const std::string link = dir_.path() + "/link";
    ASSERT_EQ(symlink(loop.path().c_str(), link.c_str()), 0);
    const GuardDecision viaLink = JudgeAsWriteTarget(link);
    unlink(link.c_str());
    EXPECT_EQ(viaLink.verdict, GuardVerdict::Mounted);
    EXPECT_EQ(viaLink.reason, link + " (" + loop.path() + ") is mounted on " + point);
}

TEST_F(DeviceGuardOnLoops, AMountedPartitionRefusesItsDiskButNotItsSibling) {
    const std::string image = dir_.Image("parted.img", 32 << 20);
    WritePartitionTable(image);
    if (Stopped()) return;
    LoopDevice loop;
    AttachOrSkip(&loop, image, true);
    if (Stopped()) return;
    if (!loop.ShowPartitions(2)) GTEST_SKIP() << "no partition nodes appeared for " << loop.path();

    FormatOrSkip(loop.Partition(1));
    if (Stopped()) return;
    const std::string point = dir_.Directory("part1");
    Mounting mounting;
    MountOrSkip(&mounting, loop.Partition(1), point);
    if (Stopped()) return;

    const GuardDecision disk = JudgeAsWriteTarget(loop.path());
    EXPECT_EQ(disk.verdict, GuardVerdict::Mounted);
    EXPECT_EQ(disk.reason, loop.Partition(1) + " is mounted on " + point);
    const GuardDecision partition = JudgeAsWriteTarget(loop.Partition(1));
    EXPECT_EQ(partition.verdict, GuardVerdict::Mounted) << partition.reason;
    const GuardDecision sibling = JudgeAsWriteTarget(loop.Partition(2));
    EXPECT_EQ(sibling.verdict, GuardVerdict::Allowed) << sibling.reason;
}

TEST_F(DeviceGuardOnLoops, ALoopBuiltOnTheDeviceIsMounted) {
    LoopDevice lower;
    AttachOrSkip(&lower, dir_.Image("lower.img", 32 << 20));
    if (Stopped()) return;
    LoopDevice upper;
    AttachOrSkip(&upper, lower.path());
    if (Stopped()) return;
    FormatOrSkip(upper.path());
    if (Stopped()) return;
    const std::string point = dir_.Directory("upper");
    Mounting mounting;
    MountOrSkip(&mounting, upper.path(), point);
    if (Stopped()) return;

    const GuardDecision decision = JudgeAsWriteTarget(lower.path());
    EXPECT_EQ(decision.verdict, GuardVerdict::Mounted);
    EXPECT_EQ(decision.reason, upper.path() + " is mounted on " + point);
}

TEST_F(DeviceGuardOnLoops, ALoopDeviceInUseAsSwap) {
    if (!HaveTool("mkswap")) GTEST_SKIP() << "mkswap is not installed";
    LoopDevice loop;
    AttachOrSkip(&loop, dir_.Image("swap.img", 16 << 20));
    if (Stopped()) return;
    std::string output;
    ASSERT_EQ(RunShell("mkswap -q " + loop.path(), &output), 0) << output;
    SwapUse swap;
    std::string error;
    if (!swap.Start(loop.path(), &error)) GTEST_SKIP() << "this system does not let tests turn swap on: " << error;

    const GuardDecision decision = JudgeAsWriteTarget(loop.path());
    EXPECT_EQ(decision.verdict, GuardVerdict::Swap);
    EXPECT_EQ(decision.reason, loop.path() + " is in use as swap");
}

bool ClaimableNow(const std::string& device) {
    const int fd = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// velmora-cli's exit code and everything it printed.
int RunCli(const std::string& arguments, std::string* output) {
    const int status = RunShell(std::string(VELMORA_CLI_PATH) + " " + arguments, output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void ExpectWriteRefused(const std::string& target, const std::string& reason) {
    std::string output;
    EXPECT_EQ(RunCli("write '" + target + "' --destroy-data --time 1 --block 64K", &output), 1) << output;
    EXPECT_EQ(output, "error: refusing to write to \"" + target + "\": " + reason + "\n");
}

// velmora-cli's write tests against a mounted ext4 on a loop device of the test's own,
// reached by every route a write could take to it. Each route must be refused with exit
// code 1 and a message naming what holds the target, and leave the file system whole.
class WriteRoutes : public DeviceGuardOnLoops {
protected:
    void SetUp() override {
        DeviceGuardOnLoops::SetUp();
        if (Stopped()) return;
        if (!HaveTool("e2fsck")) GTEST_SKIP() << "e2fsck is not installed";
        image_ = dir_.Image("fs.img", 32 << 20);
        AttachOrSkip(&base_, image_);
        if (Stopped()) return;
        std::string output;
        // No lazy initialisation: nothing but the tests may write the file system.
        ASSERT_EQ(RunShell("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + base_.path(), &output), 0)
            << output;
        point_ = dir_.Directory("mnt");
        MountOrSkip(&mounting_, base_.path(), point_);
        if (Stopped()) return;
        std::ofstream(point_ + "/letter.txt") << "what the user keeps here\n";
        sync();
    }

    void ExpectRefused(const std::string& target, const std::string& reason) { ExpectWriteRefused(target, reason); }

    // Unmounts the file system and checks it; the test's last step.
    void ExpectFileSystemWhole() {
        ASSERT_TRUE(mounting_.Unmount()) << strerror(errno);
        std::string output;
        EXPECT_EQ(RunShell("e2fsck -fn " + image_, &output), 0) << output;
    }

    std::string MountedReason() const { return base_.path() + " is mounted on " + point_; }

    std::string image_;
    std::string point_;
    LoopDevice base_;
    Mounting mounting_;
};

TEST_F(WriteRoutes, ALoopOverTheMountedDevice) {
    LoopDevice upper;
    AttachOrSkip(&upper, base_.path());
    if (Stopped()) return;
    ExpectRefused(upper.path(), MountedReason());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, ASecondLoopOverTheSameImage) {
    LoopDevice twin;
    AttachOrSkip(&twin, image_);
    if (Stopped()) return;
    ExpectRefused(twin.path(), MountedReason());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, ALoopOverADeviceNodeThatNoLongerExists) {
    struct stat base;
    ASSERT_EQ(stat(base_.path().c_str(), &base), 0);
    const std::string node = dir_.path() + "/node";
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, base.st_rdev), 0) << strerror(errno);
    LoopDevice upper;
    std::string error;
    const bool attached = upper.Attach(node, false, &error);
    unlink(node.c_str());
    if (!attached) GTEST_SKIP() << "losetup cannot attach here: " << error;
    ExpectRefused(upper.path(), MountedReason());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, APartitionOfTheMountedWholeDisk) {
    // A partition table written over the mounted file system's unused first sector.
    ASSERT_TRUE(mounting_.Unmount());
    WritePartitionTable(image_);
    if (Stopped()) return;
    LoopDevice disk;
    AttachOrSkip(&disk, image_, true);
    if (Stopped()) return;
    if (!disk.ShowPartitions(2)) GTEST_SKIP() << "no partition nodes appeared for " << disk.path();
    Mounting whole;
    MountOrSkip(&whole, disk.path(), point_);
    if (Stopped()) return;
    ExpectRefused(disk.Partition(1), disk.path() + " is mounted on " + point_);
    ASSERT_TRUE(whole.Unmount());
    std::string output;
    EXPECT_EQ(RunShell("e2fsck -fn " + image_, &output), 0) << output;
}

TEST_F(WriteRoutes, ALoopOnTheTargetMountedInAnotherNamespace) {
    LoopDevice spare;
    AttachOrSkip(&spare, dir_.Image("spare.img", 32 << 20));
    if (Stopped()) return;
    LoopDevice upper;
    AttachOrSkip(&upper, spare.path());
    if (Stopped()) return;
    FormatOrSkip(upper.path());
    if (Stopped()) return;
    if (!HaveTool("unshare")) GTEST_SKIP() << "unshare is not installed";
    const std::string point = dir_.Directory("elsewhere");

    // A shell in a mount namespace of its own mounts the loop and waits; its mount is not
    // in this namespace's tables.
    const std::string command = "unshare -m --propagation private sh -c 'echo $$; mount " + upper.path() + " " +
                                point + " && echo mounted; exec sleep 600' 2>/dev/null";
    FILE* holder = popen(command.c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[64] = {};
    const pid_t pid = fgets(line, sizeof line, holder) != nullptr ? static_cast<pid_t>(atoi(line)) : 0;
    const bool mounted = pid > 0 && fgets(line, sizeof line, holder) != nullptr && std::string(line) == "mounted\n";
    if (mounted) ExpectRefused(spare.path(), BusyReason(upper.path()));
    if (pid > 0) kill(pid, SIGKILL);
    pclose(holder);
    if (!mounted) GTEST_SKIP() << "this system does not let tests mount in a namespace of their own";
    // The namespace's mount goes with its last process; the device is free once it has.
    for (int attempt = 0; attempt < 100 && !ClaimableNow(upper.path()); ++attempt) usleep(50 * 1000);
    std::string output;
    EXPECT_EQ(RunShell("e2fsck -fn " + upper.path(), &output), 0) << output;
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, TheImageFileBehindTheMountedLoop) {
    std::string output;
    EXPECT_EQ(RunCli("write '" + image_ + "' --destroy-data --time 1 --block 64K", &output), 1) << output;
    EXPECT_EQ(output, "error: refusing to write to \"" + image_ + "\": " + image_ +
                          " is the image behind the loop device " + base_.path() + "\n");
    // The same file by another name.
    const std::string alias = dir_.path() + "/alias.img";
    ASSERT_EQ(link(image_.c_str(), alias.c_str()), 0) << strerror(errno);
    EXPECT_EQ(RunCli("write '" + alias + "' --destroy-data --time 1 --block 64K", &output), 1) << output;
    unlink(alias.c_str());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, AFileNeedsConsentAndAFileInTheFileSystemIsAllowed) {
    const std::string file = point_ + "/report.doc";
    std::ofstream(file) << std::string(1 << 20, 'r');
    sync();
    std::string output;
    EXPECT_EQ(RunCli("write '" + file + "' --time 1 --block 64K", &output), 1);
    EXPECT_EQ(output, "error: \"" + file +
                          "\" is a file and a write test overwrites what it holds; add --destroy-data to run it\n");
    EXPECT_EQ(ReadFile(file), std::string(1 << 20, 'r'));
    // With consent the file is the user's to overwrite: the mount it lives on is no reason.
    EXPECT_EQ(RunCli("write '" + file + "' --destroy-data --time 1 --block 64K", &output), 0) << output;
    EXPECT_NE(ReadFile(file), std::string(1 << 20, 'r'));
    unlink(file.c_str());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, ASpareLoopBesideTheMountedOneIsAllowed) {
    LoopDevice spare;
    AttachOrSkip(&spare, dir_.Image("spare.img", 8 << 20));
    if (Stopped()) return;
    std::string output;
    EXPECT_EQ(RunCli("write " + spare.path() + " --destroy-data --time 1 --block 64K", &output), 0) << output;
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, ANameChangedAfterTheJudgementLeadsNoStreamElsewhere) {
    LoopDevice spare;
    AttachOrSkip(&spare, dir_.Image("spare.img", 8 << 20));
    if (Stopped()) return;
    struct stat spareNode;
    ASSERT_EQ(stat(spare.path().c_str(), &spareNode), 0);
    const std::string name = dir_.path() + "/target";
    ASSERT_EQ(symlink(spare.path().c_str(), name.c_str()), 0);

    // Right after the judgement the name is pointed at the mounted device, as a racing
    // program could: an opening that went by the name again would put streams on it.
    const auto judgeThenRepoint = [&](int fd) {
        const GuardDecision decision = JudgeOpenedWriteTarget(fd, name);
        unlink(name.c_str());
        EXPECT_EQ(symlink(base_.path().c_str(), name.c_str()), 0);
        return decision.verdict == GuardVerdict::Allowed;
    };
    DirectTarget target{};
    int error = 0;
    ASSERT_TRUE(OpenDirectTarget(name.c_str(), Write, 4, &target, &error, judgeThenRepoint)) << strerror(error);
    for (uint32_t stream = 0; stream < target.streamCount; ++stream) {
        struct stat opened;
        ASSERT_EQ(fstat(target.fds[stream], &opened), 0);
        EXPECT_EQ(opened.st_rdev, spareNode.st_rdev) << "stream " << stream << " is not on the judged device";
    }
    CloseDirectTarget(&target);
    unlink(name.c_str());
    ExpectFileSystemWhole();
}

TEST_F(WriteRoutes, ASwapFileTurnedOnInAnotherNamespace) {
    if (!HaveTool("mkswap") || !HaveTool("unshare")) GTEST_SKIP() << "mkswap or unshare is not installed";
    const std::string swapFile = point_ + "/swapfile";
    std::string output;
    ASSERT_EQ(RunShell("dd if=/dev/zero of=" + swapFile + " bs=1M count=8 status=none && chmod 600 " + swapFile +
                           " && mkswap -q " + swapFile,
                       &output),
              0)
        << output;
    // Turned on by another name in a mount namespace that is gone when swapon returns:
    // the swap list's name for it leads to no such file here.
    const std::string decoy = dir_.Image("decoy", 0);
    SwapUse swap;
    const bool on = RunShell("unshare -m --propagation private sh -c 'mount --bind " + swapFile + " " + decoy +
                             " && swapon " + decoy + "'", &output) == 0;
    if (on) {
        swap.Adopt(swapFile);
        ExpectRefused(swapFile, swapFile + " is in use as a swap file");
    }
    if (!on) GTEST_SKIP() << "this system does not let tests turn swap on in a namespace: " << output;
}

// Routes to an ext4 whose image lies in an overlay's upper layer: by its name there and
// by its name in the overlay, which report different device numbers for one file.
class OverlayWriteRoutes : public DeviceGuardOnLoops {
protected:
    void SetUp() override {
        DeviceGuardOnLoops::SetUp();
        if (Stopped()) return;
        if (!HaveTool("e2fsck") || !HaveTool("mkfs.ext4")) GTEST_SKIP() << "e2fsprogs is not installed";
        const std::string lower = dir_.Directory("lower");
        const std::string upper = dir_.Directory("upper");
        const std::string work = dir_.Directory("work");
        merged_ = dir_.Directory("merged");
        dir_.Expect("work/work");
        upperImage_ = dir_.Image("upper/img", 32 << 20);
        FormatImage();
        if (Stopped()) return;
        std::string error;
        if (!overlay_.Mount("overlay", merged_, &error, "overlay",
                            "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work)) {
            GTEST_SKIP() << "this system does not let tests mount an overlay: " << error;
        }
        mergedImage_ = merged_ + "/img";
        point_ = dir_.Directory("mnt");
    }

    // No lazy initialisation: nothing but the tests may write the file system.
    void FormatImage() {
        std::string output;
        ASSERT_EQ(RunShell("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + upperImage_, &output), 0)
            << output;
    }

    std::string Checksum(const std::string& file) { return std::to_string(std::hash<std::string>()(ReadFile(file))); }

    std::string merged_;
    std::string upperImage_;
    std::string mergedImage_;
    std::string point_;
    Mounting overlay_;
};

TEST_F(OverlayWriteRoutes, EveryNameOfTheMountedImageIsRefused) {
    const std::string bound = dir_.Directory("bound");
    Mounting binding;
    std::string error;
    if (!binding.Mount(merged_, bound, &error, "none", "", MS_BIND)) GTEST_SKIP() << "cannot bind mount: " << error;

    enum class Name : uint8_t { Upper, Merged, Bound };
    const auto path = [&](Name name) {
        return name == Name::Upper ? upperImage_ : name == Name::Merged ? mergedImage_ : bound + "/img";
    };
    struct Route {
        const char* name;
        Name mountedThrough;  // the name the mounted loop device is made over
        Name written;         // the name written, or the name a second loop is made over
        bool throughSecondLoop;
    };
    const Route routes[] = {
        {"the upper file, mounted through the overlay", Name::Merged, Name::Upper, false},
        {"the overlay's file, mounted through the upper one", Name::Upper, Name::Merged, false},
        {"the upper file, mounted through a bind mount of the overlay", Name::Bound, Name::Upper, false},
        {"a loop over the upper file, mounted through the overlay", Name::Merged, Name::Upper, true},
        {"a loop over the overlay's file, mounted through the upper one", Name::Upper, Name::Merged, true},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        FormatImage();  // whole again, whatever an earlier route did to it
        if (Stopped()) return;
        LoopDevice mounted;
        AttachOrSkip(&mounted, path(route.mountedThrough));
        if (Stopped()) return;
        Mounting fileSystem;
        MountOrSkip(&fileSystem, mounted.path(), point_);
        if (Stopped()) return;
        std::ofstream(point_ + "/letter.txt") << "what the user keeps here\n";
        sync();
        const std::string before = Checksum(upperImage_);

        std::string target = path(route.written);
        std::string reason = target + " is the image behind the loop device " + mounted.path() +
                             " (through the overlay mounted on " + merged_ + ")";
        LoopDevice second;
        if (route.throughSecondLoop) {
            AttachOrSkip(&second, target);
            if (Stopped()) return;
            target = second.path();
            reason = mounted.path() + " is mounted on " + point_;
        }
        ExpectWriteRefused(target, reason);
        EXPECT_EQ(Checksum(upperImage_), before);
        ASSERT_TRUE(fileSystem.Unmount()) << strerror(errno);
        std::string output;
        EXPECT_EQ(RunShell("e2fsck -fn " + upperImage_, &output), 0) << output;
    }
}

TEST_F(OverlayWriteRoutes, AFileOfTheOverlayThatNoLoopStandsOnIsAllowed) {
    LoopDevice mounted;
    AttachOrSkip(&mounted, mergedImage_);
    if (Stopped()) return;
    Mounting fileSystem;
    MountOrSkip(&fileSystem, mounted.path(), point_);
    if (Stopped()) return;
    dir_.Expect("upper/other.bin");
    const std::string file = merged_ + "/other.bin";
    std::ofstream(file) << std::string(1 << 20, 'r');
    std::string output;
    EXPECT_EQ(RunCli("write '" + file + "' --destroy-data --time 1 --block 64K", &output), 0) << output;
    EXPECT_NE(ReadFile(file), std::string(1 << 20, 'r'));
    ASSERT_TRUE(fileSystem.Unmount()) << strerror(errno);
    EXPECT_EQ(RunShell("e2fsck -fn " + upperImage_, &output), 0) << output;
}

}  // namespace

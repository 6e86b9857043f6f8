// velmora-cli at a queue depth above one, on a loop device of its own over a file in RAM:
// the device itself must hold the requests the depth asks for. The block layer counts the
// requests a device has in flight (/sys/block/<dev>/inflight); it is sampled while the test
// runs and the most seen is what counts, so a busy machine that samples seldom only makes
// the figure smaller, never wrong.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "cli/program_run_linux.h"

namespace {

// A loop device with direct I/O over a sparse file in /dev/shm; both go when it does.
class RamLoopDevice : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making a loop device needs root";
        char pattern[] = "/dev/shm/velmora-depth-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
        folder_ = pattern;
        const std::string backing = folder_ + "/backing.img";
        const int fd = open(backing.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
        close(fd);
        const std::string command = "losetup --find --show --direct-io=on '" + backing + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) GTEST_SKIP() << "losetup cannot run";
        char name[64] = {};
        const bool read = fgets(name, sizeof name, pipe) != nullptr;
        const int status = pclose(pipe);
        if (!read || status != 0) GTEST_SKIP() << "no loop device could be made";
        device_ = name;
        while (!device_.empty() && device_.back() == '\n') device_.pop_back();
        ASSERT_EQ(device_.rfind("/dev/loop", 0), 0u) << device_;
        inflight_ = "/sys/block/" + device_.substr(strlen("/dev/")) + "/inflight";
    }

    void TearDown() override {
        if (!device_.empty()) {
            const std::string command = "losetup -d '" + device_ + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
        if (!folder_.empty()) {
            const std::string command = "rm -rf '" + folder_ + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
    }

    // Reads and writes the device holds right now; -1 when the count cannot be read.
    int InFlight() const {
        std::ifstream file(inflight_);
        int reads = 0;
        int writes = 0;
        if (!(file >> reads >> writes)) return -1;
        return reads + writes;
    }

    struct DeepRun {
        ProgramRun run;
        int mostInFlight = -1;
        uint32_t samples = 0;
    };

    // Runs velmora-cli on the device and samples the device's count until it ends.
    DeepRun RunSampled(const std::vector<std::string>& switches) {
        std::vector<std::string> arguments{VELMORA_CLI_PATH, "read", device_};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        DeepRun result;
        std::atomic<bool> ended{false};
        std::thread program([&] {
            result.run = RunProgram(arguments, folder_ + "/run");
            ended = true;
        });
        while (!ended) {
            result.mostInFlight = std::max(result.mostInFlight, InFlight());
            ++result.samples;
            // Not a clock: only so that the sampler leaves the program a processor.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        program.join();
        return result;
    }

    std::string folder_;
    std::string device_;
    std::string inflight_;
};

TEST_F(RamLoopDevice, OneStreamAtDepth32KeepsMoreThan16RequestsAtTheDevice) {
    ASSERT_GE(InFlight(), 0) << "no in-flight count at " << inflight_;
    const DeepRun deep = RunSampled({"--random", "--block", "4K", "--streams", "1", "--depth", "32", "--time", "3",
                                     "--json"});
    ASSERT_EQ(deep.run.exitCode, 0) << deep.run.err;
    EXPECT_NE(deep.run.out.find("\"streams\":1,\"depth\":32,"), std::string::npos) << deep.run.out;
    EXPECT_NE(deep.run.out.find("\"errors\":0,"), std::string::npos) << deep.run.out;
    EXPECT_GT(deep.mostInFlight, 16) << "over " << deep.samples << " samples";
    EXPECT_LE(deep.mostInFlight, 32) << "more than the depth allows";

    // The same test at depth 1 never has more than its one request there: the count is
    // the depth's doing.
    const DeepRun shallow = RunSampled({"--random", "--block", "4K", "--streams", "1", "--time", "1", "--json"});
    ASSERT_EQ(shallow.run.exitCode, 0) << shallow.run.err;
    EXPECT_NE(shallow.run.out.find("\"streams\":1,\"depth\":1,"), std::string::npos) << shallow.run.out;
    EXPECT_LE(shallow.mostInFlight, 1) << "over " << shallow.samples << " samples";
}

// Four streams of depth 8 share out their lanes' requests over the four descriptors, and
// every request goes where it should: a verify at depth reads back what it wrote.
TEST_F(RamLoopDevice, AVerifyAtDepthFindsEveryBlockItWrote) {
    std::vector<std::string> arguments{VELMORA_CLI_PATH, "verify", device_, "--block", "64K", "--streams", "4",
                                       "--depth", "8", "--time", "2", "--destroy-data", "--json"};
    for (const bool random : {false, true}) {
        std::vector<std::string> run = arguments;
        if (random) run.push_back("--random");
        const ProgramRun verify = RunProgram(run, folder_ + "/verify");
        SCOPED_TRACE(random ? "random" : "sequential");
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_NE(verify.out.find("\"streams\":4,\"depth\":8,"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("\"errors\":0,"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("\"firstBadOffset\":null,"), std::string::npos) << verify.out;
        EXPECT_EQ(verify.out.find("\"bytesMoved\":0,"), std::string::npos) << verify.out;
    }
}

}  // namespace

// velmora-cli on lying devices: the whole-target check and verify name where a device
// stops keeping what it is given and how, a healthy device passes, and a device whose
// writes slow down shows where and by how much.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/json_tree_linux.h"
#include "cli/lying_device_linux.h"
#include "cli/program_run_linux.h"

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr int64_t Size = 128 * MiB;

class VelmoraCliOnALyingDevice : public testing::Test {
protected:
    void SetUp() override {
        const std::string unavailable = LyingDeviceUnavailable();
        if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    }

    // velmora-cli on the device's file with these arguments after the mode.
    static ProgramRun Run(const LyingDevice& device, const std::string& mode, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {VELMORA_CLI_PATH, mode, device.file()});
        return RunProgram(arguments, device.Scratch("velmora-cli"));
    }

    // A run's JSON summary, or a Missing tree with the run's output in the failure.
    static JsonTree Summary(const ProgramRun& run) {
        const JsonTree summary = ReadJson(run.out);
        EXPECT_EQ(summary.kind, JsonTree::Object) << "exit " << run.exitCode << "\nout: " << run.out
                                                  << "\nerr: " << run.err;
        return summary;
    }
};

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nout: " + run.out + "\nerr: " + run.err;
}

struct BadDevice {
    const char* name;
    LyingDeviceSetup setup;
    int64_t firstBadOffset;
    const char* badKind;    // null: any kind
    int64_t verifiedBytes;  // -1: left open (how much the check reads past the fault is its own affair)
};

// Each fault sits on a whole number of the 1 MiB blocks written, and none at a power of two
// of the size but the aliasing one, so that a verdict cannot be right by the block it
// happens to look at.
const BadDevice BadDevices[] = {
    {"aliasing past 32 MiB", {Lie::Alias, Size, 32 * MiB}, 32 * MiB, "aliased", 32 * MiB},
    {"writes past 72 MiB dropped", {Lie::Drop, Size, 72 * MiB}, 72 * MiB, "lost", 72 * MiB},
    {"every write past 88 MiB 4 KiB off", {Lie::Misdirect, Size, 88 * MiB}, 88 * MiB, nullptr, 88 * MiB},
    {"one 1 MiB write at 56 MiB 4 KiB off", {Lie::Misdirect, Size, 56 * MiB, MiB}, 56 * MiB, nullptr, -1},
    {"reads of 1 MiB at 80 MiB fail", {Lie::ReadErrors, Size, 80 * MiB, MiB}, 80 * MiB, "read_error", -1},
};

TEST_F(VelmoraCliOnALyingDevice, TheCheckNamesTheFirstBadOffsetAndHowItWentBad) {
    for (const BadDevice& bad : BadDevices) {
        SCOPED_TRACE(bad.name);
        LyingDevice device(bad.setup);
        ASSERT_TRUE(device.mounted()) << device.why();
        const ProgramRun run = Run(device, "check", {"--block", "1M", "--json", "--destroy-data"});
        EXPECT_EQ(run.exitCode, 3) << "bad blocks found: " << Describe(run);
        const JsonTree summary = Summary(run);
        EXPECT_EQ(summary["mode"].text, "check");
        EXPECT_TRUE(summary["firstBadOffset"].IsInteger()) << run.out;
        EXPECT_EQ(summary["firstBadOffset"].Integer(), bad.firstBadOffset);
        EXPECT_EQ(summary["badKind"].kind, JsonTree::String) << run.out;
        if (bad.badKind) {
            EXPECT_EQ(summary["badKind"].text, bad.badKind);
        } else {
            EXPECT_NE(summary["badKind"].text, "read_error") << "every read succeeded";
        }
        if (bad.verifiedBytes >= 0) {
            EXPECT_TRUE(summary["verifiedBytes"].IsInteger()) << run.out;
            EXPECT_EQ(summary["verifiedBytes"].Integer(), bad.verifiedBytes);
        }
    }
}

// Verify reads each block back as soon as it is written: it sees writes that went
// elsewhere or nowhere (an alias reads back through the same fold, and only the check's
// whole pass sees that).
TEST_F(VelmoraCliOnALyingDevice, VerifyCatchesMisdirectedAndDroppedWritesWhereTheyStart) {
    const BadDevice cases[] = {
        {"writes past 72 MiB dropped", {Lie::Drop, Size, 72 * MiB}, 72 * MiB, "lost", -1},
        {"one 1 MiB write at 56 MiB 4 KiB off", {Lie::Misdirect, Size, 56 * MiB, MiB}, 56 * MiB, nullptr, -1},
    };
    for (const BadDevice& bad : cases) {
        SCOPED_TRACE(bad.name);
        LyingDevice device(bad.setup);
        ASSERT_TRUE(device.mounted()) << device.why();
        const ProgramRun run = Run(device, "verify", {"--time", "4", "--block", "1M", "--json", "--destroy-data"});
        EXPECT_EQ(run.exitCode, 3) << Describe(run);
        const JsonTree summary = Summary(run);
        EXPECT_GT(summary["errors"].Integer(), 0) << run.out;
        EXPECT_TRUE(summary["firstBadOffset"].IsInteger()) << run.out;
        EXPECT_EQ(summary["firstBadOffset"].Integer(), bad.firstBadOffset);
        EXPECT_EQ(summary["badKind"].kind, JsonTree::String) << run.out;
        if (bad.badKind) {
            EXPECT_EQ(summary["badKind"].text, bad.badKind);
        }
    }
}

// Verify alone passes a device that keeps only its first 32 MiB of 128: every block reads
// back right after its write, through the same fold. The check, unattended, fails it.
TEST_F(VelmoraCliOnALyingDevice, AnUnattendedCheckFailsTheDeviceThatVerifyPasses) {
    LyingDevice device({Lie::Alias, Size, 32 * MiB});
    ASSERT_TRUE(device.mounted()) << device.why();
    const ProgramRun verify = Run(device, "verify", {"--time", "2", "--block", "1M", "--destroy-data"});
    const ProgramRun check = Run(device, "check", {"--block", "1M", "--destroy-data"});
    EXPECT_EQ(check.exitCode, 3) << "the check: " << Describe(check) << "\nverify on the same device: "
                                 << Describe(verify);
}

// The verdicts must not be noise: a device that keeps everything passes every time.
TEST_F(VelmoraCliOnALyingDevice, AHealthyDevicePassesFiveTimesRunning) {
    LyingDevice device({Lie::Healthy, Size});
    ASSERT_TRUE(device.mounted()) << device.why();
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ProgramRun run = Run(device, "check", {"--block", "1M", "--json", "--destroy-data"});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const JsonTree summary = Summary(run);
        EXPECT_EQ(summary["mode"].text, "check");
        EXPECT_EQ(summary["firstBadOffset"].kind, JsonTree::Null) << run.out;
        EXPECT_EQ(summary["badKind"].kind, JsonTree::Null) << run.out;
        EXPECT_EQ(summary["rateDrop"].kind, JsonTree::Null) << "a steady device has no drop: " << run.out;
        EXPECT_EQ(summary["verifiedBytes"].Integer(), Size);
        const JsonTree& rates = summary["positionRates"];
        ASSERT_EQ(rates.items.size(), 100u) << "one per 1 % of the span: " << run.out;
        int64_t previous = -1;
        for (const JsonTree& point : rates.items) {
            ASSERT_EQ(point.items.size(), 2u);
            EXPECT_GT(point.items[0].Integer(), previous) << "offsets rise";
            EXPECT_LT(point.items[0].Integer(), Size);
            EXPECT_GT(point.items[1].Real(), 0) << "at " << point.items[0].text;
            previous = point.items[0].Integer();
        }
    }
}

// The device holds writes below 96 MiB to 48 MB/s and above it to 12 MB/s (a cache that
// fills up); the check's drop must say so. Its rates are bounded from above by the device,
// so only the machine's own load can push them below.
TEST_F(VelmoraCliOnALyingDevice, AWriteRateThatDropsPastAnOffsetIsReportedThereWithBothRates) {
    const int64_t slowFrom = 96 * MiB;
    const double before = 48e6;
    const double after = 12e6;
    LyingDevice device({Lie::Slow, Size, slowFrom, 0, static_cast<int64_t>(before), static_cast<int64_t>(after)});
    ASSERT_TRUE(device.mounted()) << device.why();
    const ProgramRun run = Run(device, "check", {"--block", "1M", "--json", "--destroy-data"});
    EXPECT_EQ(run.exitCode, 0) << "slow is not bad: " << Describe(run);
    const JsonTree summary = Summary(run);
    EXPECT_EQ(summary["badKind"].kind, JsonTree::Null) << run.out;
    const JsonTree& drop = summary["rateDrop"];
    ASSERT_EQ(drop.kind, JsonTree::Object) << run.out;
    EXPECT_NEAR(static_cast<double>(drop["offset"].Integer()), static_cast<double>(slowFrom), 0.03 * Size);
    EXPECT_NEAR(drop["before"].Real(), before, 0.15 * before);
    EXPECT_NEAR(drop["after"].Real(), after, 0.15 * after) << run.out;
}

}  // namespace

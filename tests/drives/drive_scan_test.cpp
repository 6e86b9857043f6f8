/*
 * Runs ScanDrives and ProbeDrive against drives held in memory and checks which entries reach the
 * list, in what order, and which opens, sleeps and label queries it took. A test fills the targets
 * of a ScriptedDriveSystem, makes the call, then reads the list and the system's logs. Targets are
 * found by exact path, so another letter case or a trailing backslash is a different target and is
 * missing unless added. The clock moves only when the probe sleeps, so waits of a second cost no
 * real time. The logs only grow, which is why each case builds a new system.
 */
#include "drives/drive_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "drives/scripted_drive_system.h"

namespace {

// Cuts each UTF-16 unit to one char, which loses nothing for the ASCII paths used here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> Paths(const std::vector<ScannedDrive>& list) {
    std::vector<std::string> paths;
    for (const ScannedDrive& entry : list) paths.push_back(Narrow(entry.path));
    return paths;
}

// Bit 0 stands for A:, so C gives 1 << 2 = 4. The argument must be an upper-case letter.
uint32_t Letter(char c) { return 1u << (c - 'A'); }

// C:, D: and Z: as drive letters; disks 0, 1 and 3 (not 2); a file.
ScriptedDriveSystem Machine() {
    ScriptedDriveSystem system;
    // The mask only says which letters exist. Whether one opens, and its size, comes from the
    // targets below, so a letter needs both to be listed by a full scan.
    system.mask = Letter('C') | Letter('D') | Letter('Z');
    system.targets[u"\\\\.\\C:"] = {.size = 100};
    system.targets[u"\\\\.\\D:"] = {.size = 200};
    system.targets[u"\\\\.\\Z:"] = {.size = 300};
    system.targets[u"\\\\.\\PHYSICALDRIVE0"] = {.size = 1000};
    system.targets[u"\\\\.\\PHYSICALDRIVE1"] = {.size = 2000};
    system.targets[u"\\\\.\\PHYSICALDRIVE3"] = {.size = 3000};
    system.targets[u"C:\\test.img"] = {.size = 4096};
    return system;
}

TEST(DriveScan, FullScanListsLettersThenDisksInOrderThenTheFile) {
    ScriptedDriveSystem system = Machine();
    std::vector<ScannedDrive> list;
    ScanDrives(system, list, u"", u"C:\\test.img");
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"\\\\.\\C:", "\\\\.\\D:", "\\\\.\\Z:", "\\\\.\\PHYSICALDRIVE0",
                                                     "\\\\.\\PHYSICALDRIVE1", "\\\\.\\PHYSICALDRIVE3", "C:\\test.img"}));
    // Index 4 is disk 1, after three letters and disk 0. Its 2000 shows that a size stays with its
    // own path.
    EXPECT_EQ(list[4].sizeBytes, 2000);
    EXPECT_EQ(list[6].sizeBytes, 4096);
    // The count goes up on a successful open and down on a close, so it also catches a target
    // closed twice.
    EXPECT_EQ(system.openTargets, 0) << "every opened target is closed again";
    // Every disk number is tried, present or not, each as given and with a backslash.
    EXPECT_EQ(std::count(system.opens.begin(), system.opens.end(), u"\\\\.\\PHYSICALDRIVE255\\"), 1);
    EXPECT_TRUE(system.sleeps.empty()) << "nothing was busy";
}

TEST(DriveScan, CommandLineDriveThatOpensIsListedAloneWithTheFile) {
    struct Case {
        const char16_t* drive;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {u"D:", {"\\\\.\\D:", "C:\\test.img"}},
        {u"\\\\.\\PHYSICALDRIVE3", {"\\\\.\\PHYSICALDRIVE3", "C:\\test.img"}},
        // Not openable: the full scan follows.
        {u"Q:", {"\\\\.\\C:", "\\\\.\\D:", "\\\\.\\Z:", "\\\\.\\PHYSICALDRIVE0", "\\\\.\\PHYSICALDRIVE1",
                 "\\\\.\\PHYSICALDRIVE3", "C:\\test.img"}},
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system = Machine();
        std::vector<ScannedDrive> list;
        ScanDrives(system, list, c.drive, u"C:\\test.img");
        EXPECT_EQ(Paths(list), c.paths) << Narrow(c.drive);
    }
}

// The command-line file is the entry its own probe added, and nothing else: a name that
// only looks like a listed device ("PHYSICALDRIVE0", "D:\\") is a file or nothing.
TEST(DriveScan, CommandLineFileIsOnlyTheEntryItsOwnProbeAdded) {
    struct Case {
        const char16_t* drive;
        const char16_t* file;
        // The index ScanDrives returns, or -1 when the file's probe added nothing. A full scan of
        // this machine fills 0 to 5, so an added file gets 6; after D: alone it gets 1.
        int32_t entry;
        const char* fileEntryPath;  // when entry >= 0
    };
    const Case cases[] = {
        {u"", u"C:\\test.img", 6, "C:\\test.img"},
        {u"", u"PHYSICALDRIVE0", 6, "PHYSICALDRIVE0"},  // a file of that name in the current folder
        {u"", u"physicaldrive1", -1, nullptr},          // no such file: the listed disk 1 is not it
        {u"", u"D:\\", -1, nullptr},  // a drive's root folder does not open as a file
        {u"", u"d:", -1, nullptr},
        {u"", u"\\\\.\\D:", -1, nullptr},  // the letter scan listed it: the file's probe added nothing
        {u"", u"C:\\missing.img", -1, nullptr},
        {u"", u"", -1, nullptr},
        {u"D:", u"PHYSICALDRIVE0", 1, "PHYSICALDRIVE0"},
        {u"D:", u"\\\\.\\D:", -1, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system = Machine();
        // This plain name is a separate target from the disk with the device prefix, so the file
        // can be listed although disk 0 already is.
        system.targets[u"PHYSICALDRIVE0"] = {.size = 4096};
        std::vector<ScannedDrive> list;
        const int32_t entry = ScanDrives(system, list, c.drive, c.file);
        EXPECT_EQ(entry, c.entry) << Narrow(c.drive) << " " << Narrow(c.file);
        if (entry >= 0 && c.fileEntryPath) {
            EXPECT_EQ(Narrow(list[static_cast<size_t>(entry)].path), c.fileEntryPath) << Narrow(c.file);
        }
    }
}

// The mask names C: but no target backs it, so a letter's bit alone must not create an entry.
TEST(DriveScan, NoTargetOpensLeavesTheListEmpty) {
    ScriptedDriveSystem system;
    system.mask = Letter('C');
    std::vector<ScannedDrive> list;
    ScanDrives(system, list, u"", u"C:\\missing.img");
    EXPECT_TRUE(list.empty());
}

TEST(DriveProbe, PathsAlreadyListedAreNotListedAgain) {
    struct Case {
        const char16_t* listed;
        const char16_t* probed;
        bool added;
    };
    const Case cases[] = {
        {u"\\\\.\\C:", u"\\\\.\\c:", false},
        {u"C:\\test.img", u"c:\\TEST.IMG", false},
        {u"\\\\.\\C:", u"\\\\.\\C:\\", false},  // the form it would be opened in is listed
        {u"C:\\test.img", u"C:\\test.img\\", false},
        {u"\\\\.\\C:", u"\\\\.\\D:", true},
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system = Machine();
        // These two spellings must open if tried. Otherwise a probe that missed the duplicate
        // would still return false, merely because the target was missing, and the case would
        // prove nothing.
        system.targets[u"\\\\.\\c:"] = {};
        system.targets[u"c:\\TEST.IMG"] = {};
        std::vector<ScannedDrive> list{{c.listed, u"", 0}};
        EXPECT_EQ(ProbeDrive(system, list, c.probed), c.added) << Narrow(c.probed);
        EXPECT_EQ(list.size(), c.added ? 2u : 1u) << Narrow(c.probed);
    }
}

TEST(DriveProbe, TrailingBackslashIsDroppedUnlessOnlyThatFormOpens) {
    ScriptedDriveSystem system;
    system.targets[u"C:\\image"] = {};
    // Only the form with the backslash exists, so the probe must come back to it after the trimmed
    // form fails.
    system.targets[u"\\\\?\\Volume{1}\\"] = {};
    std::vector<ScannedDrive> list;
    EXPECT_TRUE(ProbeDrive(system, list, u"C:\\image\\"));
    EXPECT_TRUE(ProbeDrive(system, list, u"\\\\?\\Volume{1}\\"));
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"C:\\image", "\\\\?\\Volume{1}\\"}));
}

TEST(DriveProbe, BusyTargetIsRetriedEveryTenMillisecondsForASecondPerForm) {
    // Also with the clock about to wrap: the deadline is a signed difference.
    for (uint32_t start : {5000u, 0xFFFFFFFFu - 500u}) {
        ScriptedDriveSystem system;
        system.now = start;
        // Both forms exist but never open. Failed is the result that is waited on, whereas a
        // missing second form would end at once and halve the expected time.
        system.targets[u"\\\\.\\Z:"] = {.failure = ProbeOpenResult::Failed, .opens = false};
        system.targets[u"\\\\.\\Z:\\"] = {.failure = ProbeOpenResult::Failed, .opens = false};
        std::vector<ScannedDrive> list;
        EXPECT_FALSE(ProbeDrive(system, list, u"\\\\.\\Z:"));
        for (uint32_t ms : system.sleeps) EXPECT_EQ(ms, 10u);
        // Unsigned subtraction gives the right span even across the wrap: the second start is 500
        // ms short of the largest value, so the clock wraps during the first form's wait.
        const uint32_t elapsed = system.now - start;
        EXPECT_GE(elapsed, 2 * ProbeTimeoutMs) << start;
        // The scripted Sleep adds 1 ms to each 10, so a one-second wait ends after 91 sleeps, at
        // 1001 ms. The 40 ms leave room for that overshoot in both forms.
        EXPECT_LE(elapsed, 2 * ProbeTimeoutMs + 40) << start;
        EXPECT_EQ(system.opens.back(), u"\\\\.\\Z:\\") << "the second attempt adds a backslash";
    }
}

TEST(DriveProbe, BusyTargetThatFreesUpInTimeIsListed) {
    ScriptedDriveSystem system;
    // With 11 ms per sleep the target is still busy after 27 sleeps (297 ms) and opens after 28
    // (308 ms). That is within the first form's wait, so the path is listed without a backslash.
    system.targets[u"\\\\.\\E:"] = {.failure = ProbeOpenResult::Failed, .busyUntil = system.now + 300, .size = 7};
    std::vector<ScannedDrive> list;
    EXPECT_TRUE(ProbeDrive(system, list, u"\\\\.\\E:"));
    EXPECT_EQ(list.at(0).path, u"\\\\.\\E:");
    EXPECT_EQ(list.at(0).sizeBytes, 7);
}

TEST(DriveProbe, MissingTargetsAndNetworkDrivesAreTriedOncePerFormWithoutWaiting) {
    struct Case {
        const char16_t* path;
        ProbeOpenResult failure;
        const char16_t* remote;
    };
    const Case cases[] = {
        {u"\\\\.\\PHYSICALDRIVE9", ProbeOpenResult::Missing, u""},
        {u"\\\\.\\N:", ProbeOpenResult::Failed, u"N"},
        {u"\\\\.\\n:", ProbeOpenResult::Failed, u"n"},  // asked in its own letter case
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system;
        system.targets[c.path] = {.failure = c.failure, .opens = false};
        // The scripted system matches the letter exactly. If the probe changed n to N before
        // asking, the drive would not count as remote and the failed open would be retried with
        // sleeps.
        system.remoteLetters = c.remote;
        std::vector<ScannedDrive> list;
        EXPECT_FALSE(ProbeDrive(system, list, c.path));
        // Two opens are the path as given and the path with a backslash, one try each.
        EXPECT_EQ(system.opens.size(), 2u) << Narrow(c.path);
        EXPECT_TRUE(system.sleeps.empty()) << Narrow(c.path);
    }
}

// Opening is what earns an entry; a size of 0 does not keep the drive out.
TEST(DriveProbe, DriveWithoutSizeIsListedWithZero) {
    ScriptedDriveSystem system;
    system.targets[u"\\\\.\\A:"] = {.size = 0};
    std::vector<ScannedDrive> list;
    EXPECT_TRUE(ProbeDrive(system, list, u"\\\\.\\A:"));
    EXPECT_EQ(list.at(0).sizeBytes, 0);
}

TEST(DriveProbe, LabelIsLookedUpThroughTheDevicePathThenThePlainForm) {
    struct Case {
        const char16_t* path;
        std::map<std::u16string, std::u16string> labels;
        // A failed query leaves junk text in its output, so the cases expecting an empty label
        // also prove that this text is discarded.
        std::u16string label;
        std::vector<std::string> queries;
    };
    // Each lookup asks without and then with a backslash and stops at the first success. For the
    // device path of C:, skipping four characters leaves "C:", which gives the third and fourth
    // queries.
    const Case cases[] = {
        {u"\\\\.\\C:", {{u"\\\\.\\C:", u"System"}}, u"System", {"\\\\.\\C:"}},
        {u"\\\\.\\C:", {{u"\\\\.\\C:\\", u"System"}}, u"System", {"\\\\.\\C:", "\\\\.\\C:\\"}},
        {u"\\\\.\\C:", {{u"C:\\", u"Data"}}, u"Data", {"\\\\.\\C:", "\\\\.\\C:\\", "C:", "C:\\"}},
        {u"\\\\.\\C:", {}, u"", {"\\\\.\\C:", "\\\\.\\C:\\", "C:", "C:\\"}},
        // Whatever the form, the second lookup skips four characters...
        {u"D:\\disk.img", {}, u"", {"D:\\disk.img", "D:\\disk.img\\", "isk.img", "isk.img\\"}},
        // ...and is not made when nothing is left after them.
        {u"a.b", {}, u"", {"a.b", "a.b\\"}},
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system;
        system.targets[c.path] = {};
        system.labels = c.labels;
        std::vector<ScannedDrive> list;
        // Must be an ASSERT, since at(0) below throws on an empty list.
        ASSERT_TRUE(ProbeDrive(system, list, c.path));
        EXPECT_EQ(list.at(0).label, c.label) << Narrow(c.path);
        std::vector<std::string> queries;
        for (const std::u16string& q : system.labelQueries) queries.push_back(Narrow(q));
        EXPECT_EQ(queries, c.queries) << Narrow(c.path);
    }
}

}  // namespace

/*
 * Exercises the check that decides whether a write target touches the volume holding the Windows
 * directory, with the system calls behind it replaced by a script. A target path and a report of
 * what its handle opened as go through JudgeTarget, and the result goes with the directory to
 * VolumeOnTarget, which asks the fake for whatever it still needs. The fake answers from a
 * FakeVolume, moves its own clock and logs the calls, so the tests can compare the path taken as
 * well as the verdict. A verdict of true covers doubt too: when the volume cannot be placed, the
 * target counts as hit.
 */
#include "engine/windows_disk_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The volume the guard opens: its open results in order (the last one repeats), and its
// extents. Records every call as text, e.g. "open C"; time moves only when it sleeps.
struct FakeVolume {
    // Must hold at least one entry, because the fake indexes the last one by size() - 1.
    std::vector<VolumeOpen> opens{VolumeOpen::Opened};
    // Empty with extentsReadable set is a successful answer that names no disk, which is a
    // different case from a failed read.
    std::vector<uint32_t> extentDisks;
    bool extentsReadable = true;
    VolumeIdentity identity{};
};

// The handle it gives out is the address of its own volume_ member, so the log can tell the handle
// it issued from a wrong one. The handle holds only while this object stays in place.
class ScriptedGuardCalls final : public GuardCalls {
public:
    explicit ScriptedGuardCalls(FakeVolume volume, uint32_t startTick = 5000)
        : volume_(std::move(volume)), tick_(startTick) {}

    VolumeOpen OpenVolume(char16_t letter, VolumeHandle* volume) override {
        ++openAttempts;
        if (openAttempts == 1) calls.push_back(std::string("open ") + static_cast<char>(letter));
        // Attempts count from 1 and the script from 0. With {Failed, Failed, NotFound}, attempts 1
        // and 2 fail, and attempt 3 and later ones read the last entry.
        const size_t step = static_cast<size_t>(openAttempts - 1);
        const VolumeOpen result = volume_.opens[step < volume_.opens.size() ? step : volume_.opens.size() - 1];
        // The caller's handle stays untouched unless the open succeeded, so using it after a
        // failure shows in the log as an unknown handle.
        if (result == VolumeOpen::Opened) *volume = &volume_;
        return result;
    }
    bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) override {
        calls.push_back(volume == &volume_ ? "extents" : "extents of an unknown handle");
        // The call is logged before it fails and *disks keeps what the caller put there, so a
        // result read despite the failure is the caller's own.
        if (!volume_.extentsReadable) return false;
        *disks = volume_.extentDisks;
        return true;
    }
    VolumeIdentity Identity(VolumeHandle volume) override {
        calls.push_back(volume == &volume_ ? "identity" : "identity of an unknown handle");
        return volume_.identity;
    }
    void Close(VolumeHandle volume) override {
        calls.push_back(volume == &volume_ ? "close" : "close an unknown handle");
    }
    uint32_t TickCount() override { return tick_; }
    void Sleep(uint32_t milliseconds) override {
        ++sleeps;
        // Only a wait of unexpected length enters the log, so a test that compares the log also
        // checks the retry interval.
        if (milliseconds != GuardOpenRetryMs) calls.push_back("sleep " + std::to_string(milliseconds));
        // Unsigned addition wraps as a 32-bit tick count does: from 0xFFFFFFC0, 64 sleeps of 1 ms
        // bring it to 0.
        tick_ += milliseconds;
    }

    std::vector<std::string> calls;  // the first open attempt only; retries are counted
    int openAttempts = 0;
    int sleeps = 0;

private:
    FakeVolume volume_;
    uint32_t tick_;
};

using Calls = std::vector<std::string>;

// A target judged by its path alone, as when it could not be opened to ask.
JudgedTarget ByPath(const char16_t* path) { return JudgeTarget(path, HandleReport{}); }

// Cuts each UTF-16 unit to one char, which keeps ASCII paths readable; it serves failure messages
// only.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(VolumeOnTarget, DecidedFromThePathsAlone) {
    struct Case {
        const char16_t* directory;
        const char16_t* target;
        bool onTarget;
    };
    const Case cases[] = {
        {u"C:\\Windows", u"\\\\.\\C:", true},
        {u"c:\\windows", u"\\\\.\\C:", true},
        {u"C:\\Windows", u"\\\\.\\c:", true},
        {u"C:\\Windows", u"\\\\?\\C:\\", true},
        {u"C:\\Windows", u"\\\\.\\D:", false},
        {u"C:\\Windows", u"\\\\?\\GLOBALROOT\\??\\D:", false},
        {u"D:\\Windows\\system32", u"\\\\.\\C:", false},
        // A file: the write destroys only the file, wherever it lies.
        {u"C:\\Windows", u"C:\\test.bin", false},
        {u"C:\\Windows", u"\\\\?\\C:\\test.bin", false},
        {u"C:\\Windows", u"\\\\.\\UNC\\server\\share\\test.bin", false},
        // Volumes not named by a letter, and devices this program does not know.
        {u"C:\\Windows", u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}", true},
        {u"C:\\Windows", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", true},
        {u"C:\\Windows", u"\\\\.\\CdRom0", true},
        // A directory without a drive letter cannot be placed.
        {u"\\\\?\\C:\\Windows", u"\\\\.\\D:", true},
        {u"Windows", u"\\\\.\\D:", true},
        {u"", u"\\\\.\\D:", true},
        {u"C", u"C:\\test.bin", true},
    };
    for (const Case& c : cases) {
        ScriptedGuardCalls calls(FakeVolume{});
        const std::string what = Narrow(std::u16string(c.directory) + u" | " + c.target);
        EXPECT_EQ(VolumeOnTarget(calls, c.directory, ByPath(c.target)), c.onTarget) << what;
        // An empty log proves the verdict needed no open of the Windows volume, also in the rows
        // where doubt makes it true.
        EXPECT_TRUE(calls.calls.empty()) << what;
    }
}

TEST(VolumeOnTarget, PhysicalDiskIsJudgedByTheExtentsOfTheWindowsVolume) {
    struct Case {
        const char* what;
        const char16_t* directory;
        const char16_t* target;
        std::vector<uint32_t> extentDisks;
        bool extentsReadable;
        bool onTarget;
        Calls calls;
    };
    // The close is expected in the row with unreadable extents too, so a handle left open on the
    // failure path fails the test.
    const Calls readAndClosed{"open C", "extents", "close"};
    // Disk numbers are matched whole and against the full list: disk 10 does not match {1}, while
    // disk 1 matches {0, 1}. An empty list cannot rule a disk out, so it gives true.
    const Case cases[] = {
        {"on disk 0", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE0", {0}, true, true, readAndClosed},
        {"not on disk 1", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE1", {0}, true, false, readAndClosed},
        {"lower-case name", u"C:\\Windows", u"\\\\.\\physicaldrive1", {1}, true, true, readAndClosed},
        {"verbatim prefix", u"C:\\Windows", u"\\\\?\\PhysicalDrive1", {1}, true, true, readAndClosed},
        {"kernel name", u"C:\\Windows", u"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\DR1", {1}, true, true, readAndClosed},
        {"kernel name, other disk", u"C:\\Windows", u"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\DR1", {0}, true, false,
         readAndClosed},
        {"partition of the disk", u"C:\\Windows", u"\\\\.\\Harddisk1Partition2", {1}, true, true, readAndClosed},
        {"disk 10 is not disk 1", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE10", {1}, true, false, readAndClosed},
        {"volume over two disks", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE1", {0, 1}, true, true, readAndClosed},
        {"volume on no disk", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE1", {}, true, true, readAndClosed},
        {"extents unreadable", u"C:\\Windows", u"\\\\.\\PHYSICALDRIVE1", {}, false, true, readAndClosed},
        {"lower-case directory", u"d:\\windows", u"\\\\.\\PHYSICALDRIVE0", {1}, true, false,
         {"open D", "extents", "close"}},
    };
    for (const Case& c : cases) {
        FakeVolume volume;
        volume.extentDisks = c.extentDisks;
        volume.extentsReadable = c.extentsReadable;
        ScriptedGuardCalls calls(volume);
        EXPECT_EQ(VolumeOnTarget(calls, c.directory, ByPath(c.target)), c.onTarget) << c.what;
        EXPECT_EQ(calls.calls, c.calls) << c.what;
        EXPECT_EQ(calls.sleeps, 0) << c.what;
    }
}

// `failures` busy answers, then `last` for good.
std::vector<VolumeOpen> Opens(size_t failures, VolumeOpen last) {
    // Yields failures + 1 entries: Opens(3, Opened) is three failures and then an open on attempt
    // 4.
    std::vector<VolumeOpen> opens(failures, VolumeOpen::Failed);
    opens.push_back(last);
    return opens;
}

TEST(VolumeOnTarget, VolumeThatDoesNotOpenMeansDoubt) {
    struct Case {
        const char* what;
        std::vector<VolumeOpen> opens;
        uint32_t startTick;
        bool onTarget;
        int attempts;
        Calls calls;
    };
    const Calls opened{"open C", "extents", "close"};
    // Attempts fall at 0, 1, ... 99 ms, which makes 100 of them. Opens(99, Opened) succeeds on the
    // last, while the open in Opens(100, Opened) would need a 101st. In the wrap case starting at
    // 0xFFFFFFF0 that last attempt comes at tick 0x53, still 99 ms after the start, so elapsed
    // time has to be taken as an unsigned difference.
    const Case cases[] = {
        {"not found: no retry", Opens(0, VolumeOpen::NotFound), 5000, true, 1, {"open C"}},
        // Retried each millisecond until 100 ms have passed since the first attempt.
        {"never opens", Opens(0, VolumeOpen::Failed), 5000, true, 100, {"open C"}},
        {"never opens across the tick count's wrap", Opens(0, VolumeOpen::Failed), 0xFFFFFFC0u, true, 100, {"open C"}},
        {"busy, then not found", Opens(2, VolumeOpen::NotFound), 5000, true, 3, {"open C"}},
        {"busy, then opens", Opens(3, VolumeOpen::Opened), 5000, false, 4, opened},
        {"opens at the last attempt, across the wrap", Opens(99, VolumeOpen::Opened), 0xFFFFFFF0u, false, 100, opened},
        {"too late", Opens(100, VolumeOpen::Opened), 5000, true, 100, {"open C"}},
    };
    for (const Case& c : cases) {
        FakeVolume volume;
        volume.opens = c.opens;
        // The volume lies on disk 0 and the target is disk 1, so true can come only from the
        // failed open, and false shows the extents were really read.
        volume.extentDisks = {0};
        ScriptedGuardCalls calls(volume, c.startTick);
        EXPECT_EQ(VolumeOnTarget(calls, u"C:\\Windows", ByPath(u"\\\\.\\PHYSICALDRIVE1")), c.onTarget) << c.what;
        EXPECT_EQ(calls.openAttempts, c.attempts) << c.what;
        EXPECT_EQ(calls.calls, c.calls) << c.what;
    }
}

constexpr uint32_t DiskDevice = 7;
constexpr uint32_t CdRomDevice = 2;
constexpr VolumeIdentity NoIdentity{};

// A volume handle as the storage stack describes it.
HandleReport VolumeReport(VolumeIdentity identity) {
    // Value-initialised, so the fields not set below start out zeroed or at their defaults.
    HandleReport report{};
    report.opened = true;
    report.fileType = HandleFileType::Disk;
    // An identity that is not known becomes a device number query without an answer, which is how
    // the cases with NoIdentity model a silent target.
    report.deviceNumberAnswered = identity.known;
    report.deviceType = identity.deviceType;
    report.deviceNumber = identity.deviceNumber;
    report.partitionNumber = identity.partitionNumber;
    report.extentsAnswered = true;
    return report;
}

// The Windows volume is partition 2 of disk 0. A second letter or a name without one
// reaches it just the same, and is refused as the volume itself.
TEST(VolumeOnTarget, VolumeIsTheWindowsVolumeByItsLetterOrByItsIdentity) {
    const VolumeIdentity windowsVolume{true, DiskDevice, 0, 2};
    struct Case {
        const char* what;
        const char16_t* target;
        VolumeIdentity targetIdentity;
        VolumeIdentity windowsIdentity;
        bool onTarget;
        Calls calls;
    };
    const Calls compared{"open C", "identity", "close"};
    // The three refuted rows each change one part of the identity, partition, disk number or
    // device type, so leaving any of them out of the comparison fails a row. An empty log means
    // the volume was not opened: either the letter already matched, or the target had no identity
    // to compare.
    const Case cases[] = {
        {"second letter of the Windows volume", u"\\\\.\\E:", windowsVolume, windowsVolume, true, compared},
        {"name without a letter", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume2", windowsVolume, windowsVolume, true,
         compared},
        {"file name leading to the volume", u"C:\\t.bin", windowsVolume, windowsVolume, true, compared},
        {"another partition", u"\\\\.\\D:", {true, DiskDevice, 0, 3}, windowsVolume, false, compared},
        {"another disk", u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7", {true, DiskDevice, 1, 2}, windowsVolume, false,
         compared},
        {"another kind of device", u"\\\\.\\E:", {true, CdRomDevice, 0, 2}, windowsVolume, false, compared},
        {"the Windows letter, whatever it reports", u"\\\\.\\C:", {true, DiskDevice, 1, 1}, windowsVolume, true, {}},
        // Without both identities only a letter can tell.
        {"letter, target tells nothing", u"\\\\.\\E:", NoIdentity, windowsVolume, false, {}},
        {"letter, Windows volume tells nothing", u"\\\\.\\E:", windowsVolume, NoIdentity, false, compared},
        {"no letter, target tells nothing", u"\\\\?\\Volume{1}", NoIdentity, windowsVolume, true, {}},
        {"no letter, Windows volume tells nothing", u"\\\\?\\Volume{1}", {true, DiskDevice, 1, 1}, NoIdentity, true,
         compared},
    };
    for (const Case& c : cases) {
        FakeVolume volume;
        volume.identity = c.windowsIdentity;
        ScriptedGuardCalls calls(volume);
        const JudgedTarget target = JudgeTarget(c.target, VolumeReport(c.targetIdentity));
        // Stops the test if the target was not classed as a volume, since the expected calls below
        // belong to the identity comparison alone.
        ASSERT_EQ(target.path.kind, TargetKind::Volume) << c.what;
        EXPECT_EQ(VolumeOnTarget(calls, u"C:\\Windows", target), c.onTarget) << c.what;
        EXPECT_EQ(calls.calls, c.calls) << c.what;
    }
}

TEST(VolumeOnTarget, WindowsVolumeThatDoesNotOpenLeavesOnlyTheLetter) {
    FakeVolume volume;
    volume.opens = {VolumeOpen::NotFound};
    // Equal to the target's identity on purpose: the volume never opens, so this must not be
    // learned, and a guard that got hold of it would refuse E: as well.
    volume.identity = {true, DiskDevice, 0, 2};
    for (const char16_t* target : {u"\\\\.\\E:", u"\\\\?\\Volume{1}"}) {
        ScriptedGuardCalls calls(volume);
        // Index 4 is the first character after the four-character prefix: E for the drive letter,
        // V for the volume name. A letter other than C clears the target, while a name without one
        // leaves doubt.
        const bool named = target[4] == u'E';
        EXPECT_EQ(VolumeOnTarget(calls, u"C:\\Windows", JudgeTarget(target, VolumeReport({true, DiskDevice, 0, 2}))),
                  !named)
            << Narrow(target);
    }
}

// A name that reads as a file but opened a disk is guarded as that disk.
TEST(VolumeOnTarget, FileNameThatOpenedADiskIsJudgedAsThatDisk) {
    struct Case {
        uint32_t openedDisk;
        std::vector<uint32_t> windowsDisks;
        bool onTarget;
    };
    // An opened disk 1 is cleared by {0}, caught by {0, 1}, and refused for doubt when the volume
    // names no disk.
    const Case cases[] = {{0, {0}, true}, {1, {0}, false}, {1, {0, 1}, true}, {1, {}, true}};
    for (const Case& c : cases) {
        FakeVolume volume;
        volume.extentDisks = c.windowsDisks;
        ScriptedGuardCalls calls(volume);
        // Partition 0 makes the report describe a whole disk. The same kind of file name reported
        // with partition 2 is judged as a volume in the identity test above.
        const JudgedTarget target = JudgeTarget(u"C:\\t.bin", VolumeReport({true, DiskDevice, c.openedDisk, 0}));
        ASSERT_EQ(target.path.kind, TargetKind::PhysicalDisk);
        EXPECT_EQ(VolumeOnTarget(calls, u"C:\\Windows", target), c.onTarget) << "disk " << c.openedDisk;
        // Extents are asked for and the identity is not, the same route as for a target named as a
        // disk. The outer parentheses keep the macro from splitting its arguments at the commas
        // inside the braces.
        EXPECT_EQ(calls.calls, (Calls{"open C", "extents", "close"}));
    }
}

}  // namespace

/*
 * Checks, on hand-built handle reports and without opening anything, how an opened target is
 * classified and recognised again. Small builders make the reports for a file, a whole disk, a
 * partition, an extents-only volume and a silent handle. The tests pass these to ReportsFile, or
 * together with a path to JudgeTarget, whose results then go on to SameVolumeIdentity and
 * SameJudgedTarget. Most tests are tables of cases whose loop prints the row's label or path on a
 * failure, so a new case is usually one more row.
 */
#include "engine/opened_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The device type every builder that answers a device number reports. The identity test uses this
// value plus one as a type that must not match.
constexpr uint32_t DiskDevice = 7;

// Cuts each UTF-16 unit down to one char, which is right only for ASCII. That is enough here, as
// it only labels failures and the paths in the table are ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// What handles answer, as Windows and Wine were seen to answer them.
HandleReport NotOpened() { return HandleReport{}; }

// The baseline that passes as a file. The ReportsFile table spoils one field of it per row, so it
// must keep every answer a file needs, or those rows would be rejected for the wrong reason.
HandleReport FileReport() {
    HandleReport report{};
    report.opened = true;
    report.fileType = HandleFileType::Disk;
    report.standardInfoAnswered = true;
    report.nameAnswered = true;
    report.nameOnVolume = u"\\dir\\t.bin";
    // Wine answers the device number of the file's volume for a file, too.
    report.deviceNumberAnswered = true;
    // These values are the same as Partition(1, 1) would give, so a judgement that went by the
    // device number alone would take this file for a volume.
    report.deviceType = DiskDevice;
    report.deviceNumber = 1;
    report.partitionNumber = 1;
    return report;
}

// Partition 0 stands for the whole disk. The name and standard information stay unanswered, which
// is what keeps these reports from passing as files.
HandleReport DeviceReport(uint32_t disk, uint32_t partition) {
    HandleReport report{};
    report.opened = true;
    report.fileType = HandleFileType::Disk;
    report.deviceNumberAnswered = true;
    report.deviceType = DiskDevice;
    report.deviceNumber = disk;
    report.partitionNumber = partition;
    // Only a partition answers extents: WholeDisk(3) leaves this false, Partition(0, 2) sets it.
    report.extentsAnswered = partition != 0;
    return report;
}

HandleReport WholeDisk(uint32_t disk) { return DeviceReport(disk, 0); }
HandleReport Partition(uint32_t disk, uint32_t partition) { return DeviceReport(disk, partition); }

// A volume on a dynamic disk: no device number, but extents.
HandleReport ExtentsOnly() {
    HandleReport report{};
    report.opened = true;
    report.fileType = HandleFileType::Disk;
    report.extentsAnswered = true;
    return report;
}

// Opened, but tells nothing a file or a disk would.
HandleReport Silent(HandleFileType type) {
    HandleReport report{};
    report.opened = true;
    report.fileType = type;
    return report;
}

// Takes the report by value, so the change touches a copy and the caller's baseline stays intact.
// The plain function pointer accepts only lambdas that capture nothing.
HandleReport With(HandleReport report, void (*change)(HandleReport&)) {
    change(report);
    return report;
}

TEST(ReportsFile, OnlyANameBelowAVolumeRootKeptByAFileSystem) {
    struct Case {
        const char* what;
        HandleReport report;
        bool file;
    };
    const Case cases[] = {
        {"file", FileReport(), true},
        {"not opened", NotOpened(), false},
        {"directory", With(FileReport(), [](HandleReport& r) { r.isDirectory = true; }), false},
        {"volume root", With(FileReport(), [](HandleReport& r) { r.nameOnVolume = u"\\"; }), false},
        {"empty name", With(FileReport(), [](HandleReport& r) { r.nameOnVolume.clear(); }), false},
        {"no name", With(FileReport(), [](HandleReport& r) { r.nameAnswered = false; }), false},
        {"no standard information", With(FileReport(), [](HandleReport& r) { r.standardInfoAnswered = false; }), false},
        {"character device", With(FileReport(), [](HandleReport& r) { r.fileType = HandleFileType::Character; }),
         false},
        {"pipe", With(FileReport(), [](HandleReport& r) { r.fileType = HandleFileType::Pipe; }), false},
        {"unknown type", With(FileReport(), [](HandleReport& r) { r.fileType = HandleFileType::Unknown; }), false},
        {"whole disk", WholeDisk(0), false},
        {"partition", Partition(0, 2), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportsFile(c.report), c.file) << c.what;
}

// What a target a write test opened is treated as: the handle's answers against how its
// name reads.
TEST(JudgeTarget, WhatTheHandleReachedDecidesAgainstTheName) {
    // `diskNumber` is compared only in rows that expect a physical disk; elsewhere its 0 is
    // filler. `volumeLetter` is compared in every row, and 0 there means no letter is expected, as
    // when \\.\E: turns out to be whole disk 1.
    struct Case {
        const char16_t* path;
        HandleReport report;
        TargetKind kind;
        int32_t diskNumber;
        char16_t volumeLetter;
    };
    const Case cases[] = {
        // Plain files stay files.
        {u"C:\\t.bin", FileReport(), TargetKind::File, 0, 0},
        {u"C:\\t.bin", NotOpened(), TargetKind::File, 0, 0},
        // A link or junction named like a file, leading to a disk, a volume or something unknown.
        {u"C:\\t.bin", WholeDisk(0), TargetKind::PhysicalDisk, 0, 0},
        {u"C:\\t.bin", WholeDisk(3), TargetKind::PhysicalDisk, 3, 0},
        {u"C:\\t.bin", Partition(0, 2), TargetKind::Volume, 0, 0},
        {u"C:\\t.bin", ExtentsOnly(), TargetKind::Volume, 0, 0},
        {u"C:\\t.bin", Silent(HandleFileType::Disk), TargetKind::OtherDevice, 0, 0},
        {u"C:\\t.bin", Silent(HandleFileType::Unknown), TargetKind::OtherDevice, 0, 0},
        {u"PHYSICALDRIVE0", WholeDisk(0), TargetKind::PhysicalDisk, 0, 0},
        {u"PHYSICALDRIVE0", FileReport(), TargetKind::File, 0, 0},
        // Device names keep what they name where the handle says no more (Wine's image
        // device answers like a file; its C: volume like a partition).
        {u"\\\\.\\D:", FileReport(), TargetKind::Volume, 0, u'D'},
        {u"\\\\.\\D:", NotOpened(), TargetKind::Volume, 0, u'D'},
        {u"\\\\.\\C:", Partition(0, 1), TargetKind::Volume, 0, u'C'},
        {u"\\\\.\\PHYSICALDRIVE2", Partition(2, 1), TargetKind::PhysicalDisk, 2, 0},
        {u"\\\\.\\Harddisk1Partition2", Partition(1, 2), TargetKind::PhysicalDisk, 1, 0},
        {u"\\\\.\\CdRom0", Partition(0, 1), TargetKind::OtherDevice, 0, 0},
        // A device name that leads elsewhere is the device it reached.
        {u"\\\\.\\E:", WholeDisk(1), TargetKind::PhysicalDisk, 1, 0},
        {u"\\\\.\\PHYSICALDRIVE1", WholeDisk(0), TargetKind::PhysicalDisk, 0, 0},
        {u"\\\\.\\E:", Silent(HandleFileType::Disk), TargetKind::OtherDevice, 0, 0},
    };
    for (const Case& c : cases) {
        const JudgedTarget judged = JudgeTarget(c.path, c.report);
        const std::string what = Narrow(c.path);
        EXPECT_EQ(judged.path.kind, c.kind) << what;
        // The two flags must agree with the kind: everything but a file is a device, and only a
        // physical disk sets the second flag.
        EXPECT_EQ(judged.path.isDevice, c.kind != TargetKind::File) << what;
        EXPECT_EQ(judged.path.isPhysicalDisk, c.kind == TargetKind::PhysicalDisk) << what;
        if (c.kind == TargetKind::PhysicalDisk) {
            EXPECT_EQ(judged.path.diskNumber, c.diskNumber) << what;
        }
        EXPECT_EQ(judged.path.volumeLetter, c.volumeLetter) << what;
    }
}

// An identity matches only if device type, disk number and partition all agree. Partition(0, 2)
// gives type 7, disk 0, partition 2, so changing just the partition to 3 or just the type to 8
// must break the match.
TEST(JudgeTarget, IdentityIsWhatTheStorageStackTold) {
    const JudgedTarget volume = JudgeTarget(u"\\\\.\\E:", Partition(0, 2));
    EXPECT_TRUE(volume.volume.known);
    EXPECT_TRUE(SameVolumeIdentity(volume.volume, {true, DiskDevice, 0, 2}));
    EXPECT_FALSE(SameVolumeIdentity(volume.volume, {true, DiskDevice, 0, 3}));
    EXPECT_FALSE(SameVolumeIdentity(volume.volume, {true, DiskDevice + 1, 0, 2}));
    // Without a device number there is no identity, even where the path names a volume or the
    // handle answered extents.
    EXPECT_FALSE(JudgeTarget(u"\\\\.\\E:", NotOpened()).volume.known);
    EXPECT_FALSE(JudgeTarget(u"\\\\.\\E:", ExtentsOnly()).volume.known);
    EXPECT_FALSE(SameVolumeIdentity({}, {}));  // two unknowns are not the same volume
}

// The worker writes only when what it opened is what the window agreed to.
TEST(SameJudgedTarget, WhatWasOpenedAgainstWhatWasAgreed) {
    struct Case {
        const char* what;
        JudgedTarget agreed;
        JudgedTarget opened;
        bool same;
    };
    const JudgedTarget file = JudgeTarget(u"C:\\t.bin", FileReport());
    // Two known volumes must have the same identity: partition 1 of disk 1 is not partition 2 of
    // disk 0. If the agreed volume's identity was unknown, being a volume again is enough. A
    // default JudgedTarget behaves like an agreed file, so a caller that never agreed on anything
    // cannot get a disk accepted.
    const Case cases[] = {
        {"the file", file, file, true},
        {"file agreed without asking its handle", JudgeTarget(u"C:\\t.bin", NotOpened()), file, true},
        {"file turned into a disk", file, JudgeTarget(u"C:\\t.bin", WholeDisk(0)), false},
        {"file turned into a volume", file, JudgeTarget(u"C:\\t.bin", Partition(0, 2)), false},
        {"disk 1", JudgeTarget(u"C:\\t.bin", WholeDisk(1)), JudgeTarget(u"C:\\t.bin", WholeDisk(1)), true},
        {"disk 1 turned into disk 0", JudgeTarget(u"C:\\t.bin", WholeDisk(1)), JudgeTarget(u"C:\\t.bin", WholeDisk(0)),
         false},
        {"volume", JudgeTarget(u"\\\\.\\D:", Partition(1, 1)), JudgeTarget(u"\\\\.\\D:", Partition(1, 1)), true},
        {"volume turned into another", JudgeTarget(u"\\\\.\\D:", Partition(1, 1)),
         JudgeTarget(u"\\\\.\\D:", Partition(0, 2)), false},
        {"volume that told nothing when agreed", JudgeTarget(u"\\\\.\\D:", NotOpened()),
         JudgeTarget(u"\\\\.\\D:", Partition(1, 1)), true},
        {"volume turned into a file", JudgeTarget(u"\\\\.\\D:", Partition(1, 1)), file, false},
        {"nothing agreed: a file only", JudgedTarget{}, file, true},
        {"nothing agreed: never a disk", JudgedTarget{}, JudgeTarget(u"\\\\.\\PHYSICALDRIVE1", WholeDisk(1)), false},
    };
    // The order of arguments matters: what was agreed comes first, what was opened second. The row
    // with the unknown volume identity is stated for the agreed side only.
    for (const Case& c : cases) EXPECT_EQ(SameJudgedTarget(c.agreed, c.opened), c.same) << c.what;
}

}  // namespace

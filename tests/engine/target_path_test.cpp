/*
 * Checks how ReadTargetPath sorts a path into file, volume, physical disk or other device, and
 * which disk number, volume letter and volume form it reports with it. One parameterized test
 * compares the result with a table row, and the tables are grouped by expected kind, the last one
 * by how Windows resolves a name. Two plain tests then feed in paths cut off at each length, first
 * to HasVolumeForm for its answer and then to ReadTargetPath for what it reads.
 */
#include "engine/target_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace {

using enum TargetKind;

// One path and what must be read from it. A diskNumber of 0 stands both for disk 0 and for a path
// that names no disk, so it means something only together with kind.
struct PathCase {
    const char16_t* path;
    TargetKind kind;
    int32_t diskNumber;
    // Upper case however the path spells it, and 0 unless the path names a whole volume by its
    // letter: "\\.\c:" gives C, but "\\?\C:\x" is a file and gives 0.
    char16_t volumeLetter;
    // Follows the spelling and not the kind. "\\.\C:x" and "\\.\1:" have the form though they are
    // no volumes, while "\\.\Global\C:" is a volume without it, because its letter and colon do
    // not come right after the prefix.
    bool isVolumeForm;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case by its
// path. A char stream takes no char16_t text, so units from 0x80 up are printed as a question
// mark.
void PrintTo(const PathCase& c, std::ostream* out) {
    for (const char16_t* p = c.path; *p; ++p) *out << (*p < 0x80 ? static_cast<char>(*p) : '?');
}

class TargetPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(TargetPathTest, ReadsKindDiskAndVolume) {
    const PathCase& c = GetParam();
    const TargetPathInfo info = ReadTargetPath(c.path);
    EXPECT_EQ(info.kind, c.kind);
    // Both flags are derived from the expected kind, so the tables need no columns for them and a
    // row cannot contradict itself. A kind added later counts as a device here unless this line
    // changes.
    EXPECT_EQ(info.isDevice, c.kind != File);
    EXPECT_EQ(info.isPhysicalDisk, c.kind == PhysicalDisk);
    EXPECT_EQ(info.diskNumber, c.diskNumber);
    EXPECT_EQ(info.volumeLetter, c.volumeLetter);
    EXPECT_EQ(info.isVolumeForm, c.isVolumeForm);
}

// A prefix counts only with its closing separator, so "\\." and "\\?" alone are files. The prefix
// with two question marks must be spelled with backslashes, unlike the other two; in the row that
// tests this, one question mark is escaped so that no trigraph can form with the slash after it.
INSTANTIATE_TEST_SUITE_P(
    Files, TargetPathTest,
    testing::Values(PathCase{u"C:\\temp\\target.bin", File, 0, 0, false},
                    PathCase{u"", File, 0, 0, false},
                    PathCase{u"target.bin", File, 0, 0, false},
                    // Without a namespace prefix a device's name is a file in the current folder.
                    PathCase{u"PhysicalDrive1", File, 0, 0, false},
                    PathCase{u"\\\\.", File, 0, 0, false},
                    PathCase{u"\\\\?", File, 0, 0, false},
                    PathCase{u"\\??", File, 0, 0, false},
                    PathCase{u"\\\\server\\share\\x.bin", File, 0, 0, false},
                    PathCase{u"/?\?/PhysicalDrive1", File, 0, 0, false},
                    PathCase{u"\\\\.x\\PhysicalDrive1", File, 0, 0, false},
                    // A file on a volume named by its letter.
                    PathCase{u"\\\\?\\C:\\x", File, 0, 0, true},
                    PathCase{u"\\\\?\\C:\\dir\\x.bin", File, 0, 0, true},
                    PathCase{u"\\\\.\\c:/dir/x.bin", File, 0, 0, true},
                    PathCase{u"\\??\\D:\\x.bin", File, 0, 0, true},
                    PathCase{u"\\\\?\\C:\\\\x", File, 0, 0, true},
                    // Network files.
                    PathCase{u"\\\\?\\UNC\\server\\share\\x.bin", File, 0, 0, false},
                    PathCase{u"\\\\.\\unc/server/share/x.bin", File, 0, 0, false},
                    PathCase{u"\\??\\UNC\\server\\share", File, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\??\\C:\\x.bin", File, 0, 0, false}));

// A letter and colon with at most a separator behind them name the volume itself; anything longer
// would be a file on it. GUID names and HarddiskVolume names are volumes too but have no letter to
// report. In the last three rows the letter is found behind an alias, so it is reported while the
// volume form stays false.
INSTANTIATE_TEST_SUITE_P(
    Volumes, TargetPathTest,
    testing::Values(PathCase{u"\\\\.\\C:", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\c:", Volume, 0, u'C', true},
                    PathCase{u"\\\\?\\D:", Volume, 0, u'D', true},
                    PathCase{u"\\\\.\\Z:\\", Volume, 0, u'Z', true},
                    PathCase{u"\\\\?\\a:/", Volume, 0, u'A', true},
                    PathCase{u"\\??\\E:", Volume, 0, u'E', true},
                    PathCase{u"\\??\\E:\\", Volume, 0, u'E', true},
                    // Windows turns "/" into "\" in these prefixes, in any mix.
                    PathCase{u"//./C:", Volume, 0, u'C', true},
                    PathCase{u"//?/C:", Volume, 0, u'C', true},
                    PathCase{u"/\\.\\C:", Volume, 0, u'C', true},
                    PathCase{u"\\/?/d:", Volume, 0, u'D', true},
                    PathCase{u"\\\\?\\Volume{0f4a2c1e-33b1-11ef-9a5d-806e6f6e6963}", Volume, 0, 0, false},
                    PathCase{u"\\\\.\\volume{0f4a2c1e-33b1-11ef-9a5d-806e6f6e6963}\\", Volume, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume3", Volume, 0, 0, false},
                    PathCase{u"\\\\.\\globalroot/device/harddiskvolume12", Volume, 0, 0, false},
                    // "Global" and the object manager's root lead back to the same names.
                    PathCase{u"\\\\.\\Global\\C:", Volume, 0, u'C', false},
                    PathCase{u"\\\\?\\GLOBALROOT\\GLOBAL??\\D:", Volume, 0, u'D', false},
                    PathCase{u"\\??\\GLOBALROOT\\DosDevices\\d:", Volume, 0, u'D', false}));

// The number is the whole run of digits after the name: PHYSICALDRIVE12 gives 12, and no digits at
// all give 0 while the path still counts as a disk. For Harddisk names the disk's own digits count
// and not those of the partition, so "harddisk7\partition2" gives 7: a partition reached this way
// is treated as its disk.
INSTANTIATE_TEST_SUITE_P(
    PhysicalDisks, TargetPathTest,
    testing::Values(PathCase{u"\\\\.\\PHYSICALDRIVE1", PhysicalDisk, 1, 0, false},
                    PathCase{u"\\\\.\\PHYSICALDRIVE12", PhysicalDisk, 12, 0, false},
                    // Written in lower or mixed case it is still the disk, so its volumes get locked.
                    PathCase{u"\\\\.\\physicaldrive3", PhysicalDisk, 3, 0, false},
                    PathCase{u"\\\\.\\PhysicalDrive0", PhysicalDisk, 0, 0, false},
                    PathCase{u"\\\\.\\PHYSICALDRIVE", PhysicalDisk, 0, 0, false},
                    PathCase{u"\\\\?\\PhysicalDrive1", PhysicalDisk, 1, 0, false},
                    PathCase{u"//?/PhysicalDrive2", PhysicalDisk, 2, 0, false},
                    PathCase{u"//./physicaldrive4", PhysicalDisk, 4, 0, false},
                    PathCase{u"\\??\\PhysicalDrive5", PhysicalDisk, 5, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\DR1", PhysicalDisk, 1, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\Partition0", PhysicalDisk, 1, 0, false},
                    PathCase{u"\\\\.\\globalroot\\device\\harddisk7\\partition2", PhysicalDisk, 7, 0, false},
                    PathCase{u"//?/GLOBALROOT/Device/Harddisk10/DR10", PhysicalDisk, 10, 0, false},
                    PathCase{u"\\??\\GLOBALROOT\\Device\\Harddisk2\\DR2", PhysicalDisk, 2, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\Harddisk3", PhysicalDisk, 3, 0, false},
                    PathCase{u"\\\\.\\Harddisk1Partition2", PhysicalDisk, 1, 0, false},
                    PathCase{u"\\\\?\\harddisk11partition0", PhysicalDisk, 11, 0, false},
                    PathCase{u"\\\\.\\Global\\PhysicalDrive6", PhysicalDisk, 6, 0, false},
                    PathCase{u"\\\\.\\GLOBAL\\Global\\PhysicalDrive6", PhysicalDisk, 6, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\??\\PhysicalDrive8", PhysicalDisk, 8, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\GLOBAL??\\Global\\PhysicalDrive9", PhysicalDisk, 9, 0, false}));

// A device prefix alone is enough to rule out a file, even with nothing after it. Several rows
// just miss a known name: HarddiskVolume3 is a volume and Harddisk1 a disk only below
// GLOBALROOT\Device, and "\\.\1:" has a digit where a drive letter is needed.
INSTANTIATE_TEST_SUITE_P(
    OtherDevices, TargetPathTest,
    testing::Values(PathCase{u"\\\\.\\", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\?\\", OtherDevice, 0, 0, false},
                    PathCase{u"\\??\\", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\PHYSICAL", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\CdRom0", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\COM1", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\HarddiskVolume3", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\Harddisk1", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\HarddiskPartition1", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\UNC", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\.\\C:x", OtherDevice, 0, 0, true},
                    PathCase{u"\\\\.\\1:", OtherDevice, 0, 0, true},
                    PathCase{u"\\\\?\\GLOBALROOT", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\CdRom0", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\Harddisk", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\Device\\Harddisk1x\\DR1", OtherDevice, 0, 0, false},
                    PathCase{u"\\\\?\\GLOBALROOT\\ArcName\\multi(0)disk(0)rdisk(0)", OtherDevice, 0, 0, false}));

// Windows resolves "." and ".." and repeated separators in every device path but the
// verbatim "\\?\" and "\??\" ones before it opens anything, and trims the last name.
INSTANTIATE_TEST_SUITE_P(
    ResolvedNames, TargetPathTest,
    testing::Values(PathCase{u"\\\\.\\C:\\..\\PhysicalDrive0", PhysicalDisk, 0, 0, true},
                    PathCase{u"//./C:/../PhysicalDrive0", PhysicalDisk, 0, 0, true},
                    PathCase{u"//?/C:/../PhysicalDrive2", PhysicalDisk, 2, 0, true},
                    PathCase{u"\\\\.\\UNC\\s\\..\\..\\D:", Volume, 0, u'D', false},
                    PathCase{u"\\\\.\\C:\\x\\..\\", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\C:\\x\\..", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\C:\\.", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\C:\\\\", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\C:.", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\C: ", Volume, 0, u'C', true},
                    PathCase{u"\\\\.\\.\\C:", Volume, 0, u'C', false},
                    PathCase{u"\\\\.\\\\\\PhysicalDrive3", PhysicalDisk, 3, 0, false},
                    PathCase{u"\\\\.\\..\\..\\PhysicalDrive1", PhysicalDisk, 1, 0, false},
                    PathCase{u"\\\\.\\C:\\x\\..\\y.bin", File, 0, 0, true},
                    PathCase{u"\\\\.\\C:\\..", OtherDevice, 0, 0, true},
                    // Taken as they are: ".." is a name the file system refuses.
                    PathCase{u"\\\\?\\C:\\..\\PhysicalDrive0", File, 0, 0, true},
                    PathCase{u"\\??\\C:\\..\\PhysicalDrive0", File, 0, 0, true}));

TEST(TargetPath, ShortPathsHaveNoVolumeForm) {
    // Each prefix of "\\.\C:" shorter than six characters stops at its terminator.
    const std::u16string full = u"\\\\.\\C:";
    // The lengths run from 0 to 5. The longest cut, "\\.\C", has its letter but must still be
    // refused because the colon is absent. substr makes a terminated copy, which lives until the
    // call is over.
    for (size_t n = 0; n < full.size(); ++n) EXPECT_FALSE(HasVolumeForm(full.substr(0, n).c_str())) << n;
    EXPECT_TRUE(HasVolumeForm(full.c_str()));
}

// Nothing is expected of the returned values, since many of the cuts are meaningless names; what
// counts is where the function reads.
TEST(TargetPath, CutPathsAreReadOnlyUpToTheirTerminator) {
    // Each path cut short at every length, in a block just big enough for it, so that the
    // sanitizers see any read past the terminator.
    const std::u16string paths[] = {u"\\\\.\\PhysicalDrive12", u"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\DR1",
                                    u"\\??\\GLOBALROOT\\GLOBAL??\\Global\\C:\\", u"\\\\.\\Harddisk1Partition2",
                                    u"//?/Volume{0f4a2c1e}/", u"\\\\.\\UNC\\s\\..\\.\\D: ."};
    // The paths differ in the names the parser has to compare: a disk number, nested aliases, a
    // partition, a GUID, and dots and spaces that have to be resolved or trimmed.
    for (const std::u16string& path : paths) {
        // The upper bound is included so that the uncut path is tried too. With n = 0 the block
        // holds nothing but the terminator.
        for (size_t n = 0; n <= path.size(); ++n) {
            // The terminator must be the last element of its own heap block. Cutting inside the
            // longer string would leave readable memory behind it, and a read too far would go
            // unnoticed.
            std::unique_ptr<char16_t[]> cut(new char16_t[n + 1]);
            // n counts char16_t units but memcpy takes bytes.
            memcpy(cut.get(), path.data(), n * sizeof(char16_t));
            cut[n] = u'\0';
            ReadTargetPath(cut.get());
        }
    }
}

}  // namespace

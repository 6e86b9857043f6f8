#include "engine/target_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase {
    const char16_t* path;
    bool isDevice;
    bool isPhysicalDisk;
    int32_t diskNumber;
    bool isVolumeForm;
};

class TargetPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(TargetPathTest, ReadsKindDiskAndVolumeForm) {
    const PathCase& c = GetParam();
    const TargetPathInfo info = ReadTargetPath(c.path);
    EXPECT_EQ(info.isDevice, c.isDevice);
    EXPECT_EQ(info.isPhysicalDisk, c.isPhysicalDisk);
    EXPECT_EQ(info.diskNumber, c.diskNumber);
    EXPECT_EQ(info.isVolumeForm, c.isVolumeForm);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TargetPathTest,
    testing::Values(PathCase{u"\\\\.\\C:", true, false, 0, true},
                    PathCase{u"\\\\.\\PHYSICALDRIVE1", true, true, 1, false},
                    PathCase{u"\\\\.\\PHYSICALDRIVE12", true, true, 12, false},
                    // Written in lower or mixed case it is still the disk, so its volumes get locked.
                    PathCase{u"\\\\.\\physicaldrive3", true, true, 3, false},
                    PathCase{u"\\\\.\\PhysicalDrive0", true, true, 0, false},
                    PathCase{u"\\\\.\\PHYSICALDRIVE", true, true, 0, false},
                    PathCase{u"\\\\.\\PHYSICAL", true, false, 0, false},
                    PathCase{u"\\\\.\\CdRom0", true, false, 0, false},
                    PathCase{u"C:\\temp\\target.bin", false, false, 0, false},
                    PathCase{u"\\\\?\\C:\\x", false, false, 0, true},
                    PathCase{u"", false, false, 0, false},
                    PathCase{u"\\\\.", false, false, 0, false},
                    PathCase{u"\\\\.\\", true, false, 0, false}));

TEST(TargetPath, ShortPathsHaveNoVolumeForm) {
    // Each prefix of "\\.\C:" shorter than six characters stops at its terminator.
    const std::u16string full = u"\\\\.\\C:";
    for (size_t n = 0; n < full.size(); ++n) EXPECT_FALSE(HasVolumeForm(full.substr(0, n).c_str())) << n;
    EXPECT_TRUE(HasVolumeForm(full.c_str()));
}

}  // namespace

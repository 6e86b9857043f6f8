#include "drives/drive_scan_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shared/wine_drive_links.h"

namespace {

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::vector<std::string> Paths(const std::vector<ScannedDrive>& list) {
    std::vector<std::string> paths;
    for (const ScannedDrive& entry : list) paths.push_back(Narrow(entry.path));
    return paths;
}

// Under Wine the drive letters are C: (opens) and Z: (refused), and of the physical disks
// only 0 exists; the device V: comes from the test's link and is found only through /d.
class WineScan : public ::testing::Test {
protected:
    static void SetUpTestSuite() { links_ = new WineDriveLinks(); }
    static void TearDownTestSuite() {
        delete links_;
        links_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(links_->Ready()) << "could not make V: in the Wine prefix"; }

    std::vector<ScannedDrive> Scan(const std::u16string& drive, const std::u16string& file) {
        Win32DriveScanSystem system;
        std::vector<ScannedDrive> list;
        ScanDrives(system, list, drive, file);
        return list;
    }
    std::u16string File() const { return U16(links_->FilePath()); }

    static WineDriveLinks* links_;
};

WineDriveLinks* WineScan::links_ = nullptr;

TEST_F(WineScan, FullScanListsLettersThenDisksThenTheFileAndNoPathTwice) {
    // The disk named again in other letter case is the one already listed.
    const std::vector<ScannedDrive> list = Scan(u"", u"\\\\.\\physicaldrive0");
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"\\\\.\\C:", "\\\\.\\PHYSICALDRIVE0"}));

    const std::vector<ScannedDrive> withFile = Scan(u"", File());
    EXPECT_EQ(Paths(withFile),
              (std::vector<std::string>{"\\\\.\\C:", "\\\\.\\PHYSICALDRIVE0", Narrow(File())}));
}

TEST_F(WineScan, CommandLineDriveThatOpensIsListedAloneWithTheFile) {
    struct Case {
        std::u16string drive;
        std::string listed;
    };
    const Case cases[] = {{u"V:", "\\\\.\\V:"}, {u"\\\\.\\v:", "\\\\.\\v:"}, {u"C:", "\\\\.\\C:"}};
    for (const Case& c : cases) {
        // The file given with a trailing backslash is listed without it.
        const std::vector<ScannedDrive> list = Scan(c.drive, File() + u"\\");
        EXPECT_EQ(Paths(list), (std::vector<std::string>{c.listed, Narrow(File())})) << Narrow(c.drive);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].sizeBytes, WineDriveLinks::FileSize);
        EXPECT_EQ(list[1].label, u"") << "a file has no label of its own";
    }
}

TEST_F(WineScan, CommandLineDriveThatDoesNotOpenFallsBackToTheFullScan) {
    const std::vector<ScannedDrive> list = Scan(u"Q:", File());
    EXPECT_EQ(Paths(list), (std::vector<std::string>{"\\\\.\\C:", "\\\\.\\PHYSICALDRIVE0", Narrow(File())}));
}

}  // namespace

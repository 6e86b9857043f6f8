#include "ui/drive_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "drives/drive_item_text.h"
#include "drives/drive_scan.h"
#include "drives/scripted_drive_system.h"

namespace {

using Items = std::vector<std::u16string>;

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Order as a scan lists them: letters, disks, then the command-line file.
const Items scanned = {u"C: System(118.2 GB)",        u"D: Data(931.5 GB)",         u"PHYSICALDRIVE0 (931.5 GB)",
                       u"PHYSICALDRIVE10 (2.0 TB)",   u"PHYSICALDRIVE1 (465.8 GB)", u"c:\\x.bin (256.0 MB)"};

TEST(FindItemByPrefix, SearchesLikeTheDriveBox) {
    struct Case {
        Items items;
        const char16_t* text;
        int32_t item;
    };
    const Case cases[] = {
        {{}, u"C:", -1},
        {{u"C: (1.0 GB)"}, u"c:", 0},
        {{u"C: (1.0 GB)"}, u"D:", -1},
        {{u"C: (1.0 GB)"}, u"", -1},  // an empty text matches nothing
        {scanned, u"", -1},
        {scanned, u"physicaldrive0", 2},
        {scanned, u"PHYSICALDRIVE1", 3},  // the prefix reaches disk 10 first
        {scanned, u"C:", 5},              // item 0 is searched last: the file wins
        {scanned, u"C: S", 0},
        {scanned, u"d", 1},
        {scanned, u"C:\\X.BIN", 5},
        {scanned, u"C: System(118.2 GB) and more", -1},  // longer than every item
        {scanned, u"E:", -1},
        {{u"\u00c4 (1.0 GB)"}, u"\u00e4", -1},  // only ASCII letters fold
        {{u"\u00c4 (1.0 GB)", u"\u00c4 (2.0 GB)"}, u"\u00c4", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindItemByPrefix(c.items, c.text), c.item) << Narrow(c.text);
    }
}

TEST(FindItemByName, MatchesTheWholeTargetName) {
    struct Case {
        Items items;
        const char16_t* name;
        int32_t item;
    };
    const Case cases[] = {
        {scanned, u"PHYSICALDRIVE1", 4},
        {scanned, u"physicaldrive10", 3},
        {scanned, u"PHYSICALDRIVE", -1},
        {scanned, u"c:", 0},
        {scanned, u"C", -1},
        {scanned, u"C:\\X.BIN", 5},
        {scanned, u"C:\\X", -1},
        {scanned, u"\\\\.\\PhysicalDrive1", 4},  // the scan opens "\\.\" paths, the box shows the rest
        {scanned, u"C:\\", 0},                   // probed as "\\.\C:"
        {scanned, u"\\\\.\\", -1},
        {scanned, u"", -1},
        {{u"C:\\ System(1.0 GB)"}, u"C:", 0},  // the scan opened the form with a backslash
        {{u"E:\\x (1.0 MB)"}, u"E:", -1},
        {{u"PHYSICALDRIVE1"}, u"PHYSICALDRIVE1", 0},  // an item cut before its label
        {{u"D:\\my data\\x.bin (1.0 MB)"}, u"D:\\my data\\x.bin", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindItemByName(c.items, c.name), c.item) << Narrow(c.name);
    }
}

TEST(ChooseDrive, TableOfScans) {
    const Items lettersOnly = {u"A: (1.4 MB)", u"C: System(118.2 GB)", u"D: Data(931.5 GB)"};
    const Items noSystemDrive = {u"E: (1.0 GB)", u"F: (2.0 GB)"};
    const Items diskBeforeLetters = {u"PHYSICALDRIVE0 (931.5 GB)", u"C: System(118.2 GB)"};
    constexpr int32_t NoFile = -1;
    struct Case {
        const char* what;
        Items items;
        const char16_t* drive;
        bool fileGiven;
        int32_t fileItem;  // the item the file's own probe added
        DriveChoice expected;
    };
    const Case cases[] = {
        {"empty list", {}, u"", false, NoFile, {-1, false}},
        {"empty list, drive asked for", {}, u"C:", false, NoFile, {-1, true}},
        {"empty list, file asked for", {}, u"", true, NoFile, {-1, true}},
        {"default: disk 0", scanned, u"", false, NoFile, {2, false}},
        {"default: disk 0 as item 0", diskBeforeLetters, u"", false, NoFile, {0, false}},
        {"default: C: without disks", lettersOnly, u"", false, NoFile, {1, false}},
        {"default: item 0 without disk 0 or C:", noSystemDrive, u"", false, NoFile, {0, false}},
        {"drive in lower case", scanned, u"c:", false, NoFile, {0, false}},
        {"drive 1, not 10", scanned, u"PHYSICALDRIVE1", false, NoFile, {4, false}},
        {"drive with its device prefix", scanned, u"\\\\.\\D:", false, NoFile, {1, false}},
        {"drive missing", scanned, u"E:", false, NoFile, {2, true}},
        {"drive missing without disks", lettersOnly, u"PHYSICALDRIVE1", false, NoFile, {1, true}},
        {"disk 1 missing, disk 10 listed", {u"PHYSICALDRIVE0 (1.0 GB)", u"PHYSICALDRIVE10 (2.0 GB)"}, u"PHYSICALDRIVE1",
         false, NoFile, {0, true}},
        {"file", scanned, u"", true, 5, {5, false}},
        {"file missing", scanned, u"", true, NoFile, {2, true}},
        {"file item past the list", scanned, u"", true, 6, {2, true}},
        {"drive wins over file", scanned, u"D:", true, 5, {1, false}},
        {"drive missing, file listed", scanned, u"E:", true, 5, {2, true}},
    };
    for (const Case& c : cases) {
        const DriveChoice choice = ChooseDrive(c.items, c.drive, c.fileGiven, c.fileItem);
        EXPECT_EQ(choice.item, c.expected.item) << c.what;
        EXPECT_EQ(choice.commandLineTargetMissing, c.expected.commandLineTargetMissing) << c.what;
    }
}

// The scan and the choice together, on a machine whose list holds the devices the file's
// name looks like: the file is tested, or nothing the command line named is.
TEST(ChooseDrive, CommandLineFileNeverSelectsTheDeviceItsNameLooksLike) {
    constexpr uint32_t LettersCAndD = (1u << 2) | (1u << 3);
    struct Case {
        const char16_t* file;
        bool fileExists;  // a file of exactly that name opens
        const char* selected;  // path of the entry selected; nullptr: the target is missing
    };
    const Case cases[] = {
        {u"PHYSICALDRIVE0", true, "PHYSICALDRIVE0"},
        {u"PHYSICALDRIVE0", false, nullptr},
        {u"physicaldrive0", true, "physicaldrive0"},
        {u"D:\\", false, nullptr},  // the root of D: is a folder, never opened as a file
        {u"d:", false, nullptr},
        {u"D:", false, nullptr},
        {u"\\\\.\\D:", true, nullptr},  // the letter scan listed the device: not the file's entry
        {u"C:\\x.bin", true, "C:\\x.bin"},
    };
    for (const Case& c : cases) {
        ScriptedDriveSystem system;
        system.mask = LettersCAndD;
        system.targets[u"\\\\.\\C:"] = {.size = 1 << 30};
        system.targets[u"\\\\.\\D:"] = {.size = 1 << 30};
        system.targets[u"\\\\.\\PHYSICALDRIVE0"] = {.size = 1 << 30};
        if (c.fileExists) system.targets[c.file] = {.size = 4096};
        std::vector<ScannedDrive> list;
        const int32_t fileEntry = ScanDrives(system, list, u"", c.file);
        Items items;
        for (const ScannedDrive& entry : list) {
            items.push_back(DriveItemText(entry.path, entry.label, entry.sizeBytes, 1024));
        }

        const DriveChoice choice = ChooseDrive(items, u"", true, fileEntry);
        ASSERT_GE(choice.item, 0) << Narrow(c.file);
        const std::string selected = Narrow(list[static_cast<size_t>(choice.item)].path);
        if (c.selected) {
            EXPECT_FALSE(choice.commandLineTargetMissing) << Narrow(c.file);
            EXPECT_EQ(selected, c.selected) << Narrow(c.file);
        } else {
            EXPECT_TRUE(choice.commandLineTargetMissing) << Narrow(c.file);
            // Only the default is selected, and nothing the command line asked for runs on it.
            EXPECT_EQ(selected, "\\\\.\\PHYSICALDRIVE0") << Narrow(c.file);
        }
    }
}

}  // namespace

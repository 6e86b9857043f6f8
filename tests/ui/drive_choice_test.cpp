#include "ui/drive_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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
    struct Case {
        const char* what;
        Items items;
        const char16_t* drive;
        const char16_t* file;
        DriveChoice expected;
    };
    const Case cases[] = {
        {"empty list", {}, u"", u"", {-1, false}},
        {"empty list, drive asked for", {}, u"C:", u"", {-1, true}},
        {"default: disk 0", scanned, u"", u"", {2, false}},
        {"default: disk 0 as item 0", diskBeforeLetters, u"", u"", {0, false}},
        {"default: C: without disks", lettersOnly, u"", u"", {1, false}},
        {"default: item 0 without disk 0 or C:", noSystemDrive, u"", u"", {0, false}},
        {"drive in lower case", scanned, u"c:", u"", {0, false}},
        {"drive 1, not 10", scanned, u"PHYSICALDRIVE1", u"", {4, false}},
        {"drive with its device prefix", scanned, u"\\\\.\\D:", u"", {1, false}},
        {"drive missing", scanned, u"E:", u"", {2, true}},
        {"drive missing without disks", lettersOnly, u"PHYSICALDRIVE1", u"", {1, true}},
        {"disk 1 missing, disk 10 listed", {u"PHYSICALDRIVE0 (1.0 GB)", u"PHYSICALDRIVE10 (2.0 GB)"}, u"PHYSICALDRIVE1",
         u"", {0, true}},
        {"file", scanned, u"", u"C:\\x.bin", {5, false}},
        {"file missing", scanned, u"", u"C:\\y.bin", {2, true}},
        {"drive wins over file", scanned, u"D:", u"C:\\x.bin", {1, false}},
        {"drive missing, file listed", scanned, u"E:", u"C:\\x.bin", {2, true}},
    };
    for (const Case& c : cases) {
        const DriveChoice choice = ChooseDrive(c.items, c.drive, c.file);
        EXPECT_EQ(choice.item, c.expected.item) << c.what;
        EXPECT_EQ(choice.commandLineTargetMissing, c.expected.commandLineTargetMissing) << c.what;
    }
}

}  // namespace

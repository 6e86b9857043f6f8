/*
 * Checks with fixed strings, and no real drives, how drive paths are compared, prefixed,
 * recognised and trimmed. Several cases pass more characters than a path may hold and expect a
 * shortened result.
 */
#include "drives/drive_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(DrivePaths, SamePathFoldsOnlyAsciiLetters) {
    struct Case {
        std::u16string a, b;
        bool same;
    };
    const Case cases[] = {
        {u"\\\\.\\PHYSICALDRIVE0", u"\\\\.\\physicaldrive0", true},
        {u"C:\\Data\\Disk.IMG", u"c:\\data\\disk.img", true},
        {u"C:\\\u00C9t\u00E9", u"c:\\\u00E9t\u00E9", false},  // É and é are not folded
        {u"\\\\.\\C:", u"\\\\.\\C:\\", false},
        {u"[", u"{", false},  // 0x5B and 0x7B are 0x20 apart but not letters
        {u"", u"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameDrivePath(c.a, c.b), c.same) << std::string(c.a.begin(), c.a.end());
    }
}

TEST(DrivePaths, CommandLineDriveGetsTheDevicePrefixOnce) {
    EXPECT_EQ(CommandLineDriveProbePath(u"C:"), u"\\\\.\\C:");
    EXPECT_EQ(CommandLineDriveProbePath(u"\\\\.\\physicaldrive1"), u"\\\\.\\physicaldrive1");
    EXPECT_EQ(CommandLineDriveProbePath(u"PHYSICALDRIVE2"), u"\\\\.\\PHYSICALDRIVE2");
    // The prefix and 300 characters would make 304, so a result of 259 shows that over-long input
    // is cut.
    EXPECT_EQ(CommandLineDriveProbePath(std::u16string(300, u'x')).size(), 259u);
}

TEST(DrivePaths, GeneratedForms) {
    EXPECT_EQ(DriveLetterDevicePath(u'Z'), u"\\\\.\\Z:");
    EXPECT_EQ(PhysicalDiskPath(0), u"\\\\.\\PHYSICALDRIVE0");
    EXPECT_EQ(PhysicalDiskPath(255), u"\\\\.\\PHYSICALDRIVE255");
    EXPECT_TRUE(IsDriveLetterDevicePath(u"\\\\.\\C:"));
    // Only the shape counts: the prefix, one character and a colon. A digit passes where a letter
    // would stand.
    EXPECT_TRUE(IsDriveLetterDevicePath(u"\\\\.\\1:"));
    EXPECT_FALSE(IsDriveLetterDevicePath(u"\\\\.\\C:\\"));
    EXPECT_FALSE(IsDriveLetterDevicePath(u"C:"));
    EXPECT_FALSE(IsDriveLetterDevicePath(u"\\\\?\\C:"));
}

TEST(DrivePaths, ProbeFormsStayWithinTheBuffer) {
    EXPECT_EQ(ProbeFormOf(u"C:\\img\\"), u"C:\\img");
    EXPECT_EQ(ProbeFormOf(u"C:\\img\\\\"), u"C:\\img\\");  // one backslash only
    EXPECT_EQ(ProbeFormOf(u""), u"");
    EXPECT_EQ(ProbeFormOf(std::u16string(300, u'a')).size(), DrivePathMaxLength);
    EXPECT_EQ(WithTrailingBackslash(u"C:"), u"C:\\");
    // At 255 characters there is no room for the backslash, so the path comes back unchanged
    // rather than losing its last character.
    EXPECT_EQ(WithTrailingBackslash(std::u16string(255, u'a')), std::u16string(255, u'a'));
}

}  // namespace

/*
 * Checks the texts that stand between the user and a destructive run: the typed phrase, the
 * message asking for it and the shorter warning that names the target. Expected strings are
 * written out in full, so a changed character, quote or blank fails a test. Both messages are
 * built to a fixed number of UTF-16 units, and the long-path tests pin what is left when a path
 * does not fit. Null arguments are covered too and must give a plain result.
 */
#include "ui/confirm_phrase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keeps only the low part of each unit, so Chinese or full-width text comes out garbled. That is
// enough here because the result appears only in failure messages, never in a comparison.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(PhraseConfirms, TableOfTypedTexts) {
    struct Case {
        const char16_t* typed;
        bool confirms;
    };
    // Apart from letter case the match is exact: nothing is trimmed, blanks are not merged, and a
    // text that is one character short or long is refused.
    const Case cases[] = {
        {u"DESTROY DATA", true},
        {u"destroy data", true},
        {u"Destroy Data", true},
        {u"dEsTrOy dAtA", true},
        {u"DESTROY  DATA", false},
        {u" DESTROY DATA", false},
        {u"DESTROY DATA ", false},
        {u"DESTROY", false},
        {u"", false},
        {u"DESTROY DATAX", false},
        {u"DESTROY DAT", false},
        {u"DESTROY\tDATA", false},
        {u"DESTROY_DATA", false},
        {u"DESTROY DATÀ", false},
        {u"DESTROY DATà", false},
        {u"ＤＥＳＴＲＯＹ ＤＡＴＡ", false},       // full-width letters
        {u"DESTROY\u3000DATA", false},              // ideographic space
        {u"DESTROY DATA\u0301", false},             // a combining accent after the phrase
        {u"DESTROY\u00A0DATA", false},              // no-break space
        {u"DESTROY DATA\r\n", false},
        // Only A-Z fold: no other character may stand in for a letter or the blank.
        {u"DE\u017FTROY DATA", false},  // long s, whose upper case is S
        {u"DESTROY\0DATA", false},       // 0x00 | 0x20 would be the blank
        {u"DESTROY DATA\0more", true},  // what follows the terminator is not typed text
    };
    for (const Case& c : cases) EXPECT_EQ(PhraseConfirms(c.typed), c.confirms) << Narrow(c.typed);
}

TEST(PhraseConfirms, NullIsNoConfirmation) { EXPECT_FALSE(PhraseConfirms(nullptr)); }

TEST(ConfirmMessage, NamesTheWholePathAndEndsWithThePhrase) {
    // The escaped literal is \\.\PHYSICALDRIVE1. This message keeps the device prefix, while
    // WarningMessage drops it.
    const std::u16string text = ConfirmMessage(ConfirmMessageTemplate, u"\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(text,
              u"为了确认您理解并接受继续操作会破坏 \"\\\\.\\PHYSICALDRIVE1\", 您必须在下面的编辑框中输入以下文本:\n\t"
              u"DESTROY DATA");
    const std::u16string ending = u"\n\tDESTROY DATA";
    // Stops the test on a text that is too short, since the unsigned subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
}

TEST(ConfirmMessage, FilePathAndOtherTemplates) {
    EXPECT_EQ(ConfirmMessage(ConfirmMessageTemplate, u"C:\\test.bin"),
              u"为了确认您理解并接受继续操作会破坏 \"C:\\test.bin\", 您必须在下面的编辑框中输入以下文本:\n\tDESTROY DATA");
    // Tokens are replaced wherever they stand, so a template may name the phrase before the drive.
    // The cases below cover a template without tokens, which comes back unchanged, a null
    // template, which gives an empty text, and a null path, which leaves nothing in the token's
    // place.
    EXPECT_EQ(ConfirmMessage(u"<destroy_data> on <drive_name>", u"\\\\?\\D:"), u"DESTROY DATA on \\\\?\\D:");
    EXPECT_EQ(ConfirmMessage(u"no tokens", u"\\\\.\\C:"), u"no tokens");
    EXPECT_EQ(ConfirmMessage(nullptr, u"\\\\.\\C:"), u"");
    EXPECT_EQ(ConfirmMessage(u"[<drive_name>]", nullptr), u"[]");
}

TEST(ConfirmMessage, VeryLongPathCutsTheTextAt255Units) {
    const std::u16string path = u"\\\\?\\" + std::u16string(400, u'p');
    const std::u16string text = ConfirmMessage(ConfirmMessageTemplate, path.c_str());
    // ConfirmMessageUnits counts the terminating zero, so the text itself holds one unit less,
    // 255. The opening takes 19 of them, which leaves 236 for the path of 404 units.
    ASSERT_EQ(text.size(), ConfirmMessageUnits - 1);
    const std::u16string start = u"为了确认您理解并接受继续操作会破坏 \"";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.substr(start.size()), path.substr(0, ConfirmMessageUnits - 1 - start.size()));

    // A path a little shorter than the room keeps the start of what follows it.
    const std::u16string shorter(230, u'q');
    const std::u16string cut = ConfirmMessage(ConfirmMessageTemplate, shorter.c_str());
    ASSERT_EQ(cut.size(), ConfirmMessageUnits - 1);
    // 19 units of opening and 230 of path leave 255 - 19 - 230 = 6 units, so the text ends after
    // the closing quote, the comma, the blank and three characters.
    EXPECT_EQ(cut, start + shorter + std::u16string(u"\", 您必须在下面的编辑框中输入以下文本:").substr(0, 255 - start.size() - 230));
}

TEST(WarningMessage, TableOfTargets) {
    struct Case {
        const char16_t* path;
        bool isDevicePath;
        std::u16string text;
    };
    const Case cases[] = {
        {u"\\\\.\\PHYSICALDRIVE1", true, u"这将破坏“PHYSICALDRIVE1”的内容。您确定要继续吗？"},
        {u"\\\\.\\C:", true, u"这将破坏“C:”的内容。您确定要继续吗？"},
        {u"\\\\?\\PHYSICALDRIVE1", true, u"这将破坏“\\\\?\\PHYSICALDRIVE1”的内容。您确定要继续吗？"},
        {u"//./C:", true, u"这将破坏“//./C:”的内容。您确定要继续吗？"},
        {u"\\\\.\\C:\\file.bin", false, u"这将破坏“\\\\.\\C:\\file.bin”的内容。您确定要继续吗？"},
        {u"C:\\test.bin", false, u"这将破坏“C:\\test.bin”的内容。您确定要继续吗？"},
        {u"\\\\.\\", true, u"这将破坏“”的内容。您确定要继续吗？"},
        {u"\\\\.", true, u"这将破坏“\\\\.”的内容。您确定要继续吗？"},
        {u"", false, u"这将破坏“”的内容。您确定要继续吗？"},
        {nullptr, false, u"这将破坏“”的内容。您确定要继续吗？"},
    };
    // The null case needs its own label, because a string cannot be built from a null pointer.
    for (const Case& c : cases) EXPECT_EQ(WarningMessage(c.path, c.isDevicePath), c.text) << (c.path ? Narrow(c.path) : "null");
}

TEST(WarningMessage, QuotesAreTypographic) {
    const std::u16string text = WarningMessage(u"X", false);
    // Four characters come before the opening quote at index 4, X is at 5 and the closing quote at
    // 6.
    EXPECT_EQ(text.find(u'\u201C'), 4u);
    EXPECT_EQ(text.find(u'\u201D'), 6u);
}

TEST(WarningMessage, VeryLongPathIsCutAt149Units) {
    const std::u16string path = u"C:\\" + std::u16string(300, u'f');
    const std::u16string text = WarningMessage(path.c_str(), false);
    ASSERT_EQ(text.size(), WarningMessageUnits - 1);
    // The 5 stands for the four opening characters and the quote. The path gets all the remaining
    // room, so the closing quote and the question are cut off.
    EXPECT_EQ(text, u"这将破坏“" + path.substr(0, WarningMessageUnits - 1 - 5));
}

}  // namespace

/*
 * Builds extended dialog templates byte by byte in memory and checks what ReadDialogTemplate makes
 * of them, with no window or resource file involved. TemplateBytes only appends, so a test must
 * call Header first, then Font if the style asks for one, then Item as often as the header's count
 * says. The reader's result is compared field by field for templates with and without a font. The
 * last test feeds it cut, null and older-style input, which it must refuse.
 */
#include "ui/dialog_template.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SetFont = 0x40;
// Contains the 0x40 bit of SetFont, so a reader that tests that bit finds the font block for both
// styles.
constexpr uint32_t ShellFont = 0x48;

// An extended dialog template written field by field, little-endian, as a resource
// compiler lays it out.
struct TemplateBytes {
    std::vector<uint8_t> bytes;

    // Low byte first: 264 is 0x0108 and is stored as 08 01.
    void Word(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void DoubleWord(uint32_t value) {
        Word(static_cast<uint16_t>(value));
        Word(static_cast<uint16_t>(value >> 16));
    }
    // An empty text is a single zero word, which is how a control without a title is written.
    void Text(const std::u16string& text) {
        for (char16_t unit : text) Word(unit);
        Word(0);
    }
    // The 0xFFFF marker tells a reader that a number follows where a zero-terminated name could
    // stand.
    void Ordinal(uint16_t value) {
        Word(0xFFFF);
        Word(value);
    }
    // Pads to a multiple of four counted from the start of `bytes`, so the template has to begin
    // at index 0.
    void Align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }

    // `items` is written as given and not checked against the Item calls that follow. With its
    // fixed title the header takes 46 bytes.
    void Header(uint32_t style, uint16_t items, int16_t cx, int16_t cy) {
        Word(1);
        Word(0xFFFF);
        DoubleWord(0);      // help id
        DoubleWord(0);      // extended style
        DoubleWord(style);
        Word(items);
        Word(0);
        Word(0);
        Word(static_cast<uint16_t>(cx));
        Word(static_cast<uint16_t>(cy));
        Word(0);           // no menu
        Word(0);           // the dialog class
        Text(u"Velmora");  // title
    }
    void Font(uint16_t points, uint16_t weight, uint8_t italic, uint8_t charset, const std::u16string& face) {
        Word(points);
        Word(weight);
        bytes.push_back(italic);
        bytes.push_back(charset);
        Text(face);
    }
    // A control with an ordinal class (0x80 button, 0x82 static...) or a named one.
    void Item(int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t id, uint16_t classOrdinal,
              const std::u16string& className, const std::u16string& title, uint16_t extra) {
        Align();
        DoubleWord(0);
        DoubleWord(0);
        DoubleWord(0x50000000);
        // The cast keeps the bit pattern: -4 is stored as 0xFFFC, and the reader has to extend the
        // sign to get -4 back.
        for (int16_t v : {x, y, cx, cy}) Word(static_cast<uint16_t>(v));
        DoubleWord(id);
        if (classOrdinal) {
            Ordinal(classOrdinal);
        } else {
            Text(className);
        }
        Text(title);
        // A byte count, followed by that many filler bytes. A reader must skip them to find the
        // next control.
        Word(extra);
        for (uint16_t i = 0; i < extra; ++i) bytes.push_back(0xAB);
    }
};

TemplateBytes MainLikeTemplate() {
    TemplateBytes t;
    t.Header(SetFont | 0x80000000, 3, 264, 233);
    // The font block takes 32 bytes and ends at byte 78, so the first control starts at 80. That
    // control is 42 bytes long and ends at 122, so two bytes of padding put the second at 124.
    t.Font(8, 0, 0, 1, u"MS Shell Dlg");
    t.Item(7, 7, 250, 104, 1001, 0x80, u"", u"graph", 0);
    t.Item(1, 119, 36, 8, 0xFFFFFFFF, 0x82, u"", u"\u5F53\u524D\u901F\u5EA6", 0);  // odd length: the next item is aligned
    t.Item(43, 135, 142, 70, 1003, 0, u"ComboBox", u"", 6);
    return t;
}

TEST(DialogTemplate, ReadsTheFontTheClientSizeAndEveryControlsPlace) {
    const TemplateBytes t = MainLikeTemplate();
    DialogTemplateLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(t.bytes.data(), t.bytes.size(), layout));
    EXPECT_TRUE(layout.hasFont);
    EXPECT_EQ(layout.points, 8);
    EXPECT_EQ(layout.weight, 0);
    EXPECT_FALSE(layout.italic);
    EXPECT_EQ(layout.charset, 1);
    EXPECT_EQ(layout.face, u"MS Shell Dlg");
    EXPECT_EQ(layout.cx, 264);
    EXPECT_EQ(layout.cy, 233);
    ASSERT_EQ(layout.items.size(), 3u);
    struct Expected {
        int32_t x, y, cx, cy;
        uint32_t id;
    };
    // The id 0xFFFFFFFF shows that all 32 bits are read; a 16-bit read would give 0xFFFF.
    const Expected expected[] = {{7, 7, 250, 104, 1001}, {1, 119, 36, 8, 0xFFFFFFFF}, {43, 135, 142, 70, 1003}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.items[i].x, expected[i].x);
        EXPECT_EQ(layout.items[i].y, expected[i].y);
        EXPECT_EQ(layout.items[i].cx, expected[i].cx);
        EXPECT_EQ(layout.items[i].cy, expected[i].cy);
        EXPECT_EQ(layout.items[i].id, expected[i].id);
    }
}

TEST(DialogTemplate, ShellFontItalicAndNegativeCoordinatesAreRead) {
    TemplateBytes t;
    t.Header(ShellFont, 1, 176, 105);
    t.Font(9, 700, 1, 134, u"Tahoma");
    t.Item(-4, -2, 50, 14, 1, 0x80, u"", u"OK", 0);
    DialogTemplateLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(t.bytes.data(), t.bytes.size(), layout));
    EXPECT_TRUE(layout.hasFont);
    EXPECT_EQ(layout.points, 9);
    EXPECT_EQ(layout.weight, 700);
    EXPECT_TRUE(layout.italic);
    EXPECT_EQ(layout.charset, 134);
    ASSERT_EQ(layout.items.size(), 1u);
    EXPECT_EQ(layout.items[0].x, -4);
    EXPECT_EQ(layout.items[0].y, -2);
}

TEST(DialogTemplate, ATemplateWithoutAFontHasNoFontFields) {
    TemplateBytes t;
    t.Header(0, 1, 100, 50);
    // With no font block the control follows the 46-byte header directly, after two bytes of
    // padding. A reader that expected a font anyway would take the control's bytes for it.
    t.Item(7, 7, 50, 14, 2, 0x80, u"", u"Cancel", 0);
    DialogTemplateLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(t.bytes.data(), t.bytes.size(), layout));
    EXPECT_FALSE(layout.hasFont);
    ASSERT_EQ(layout.items.size(), 1u);
    EXPECT_EQ(layout.items[0].id, 2u);
}

TEST(DialogTemplate, RefusesWhatIsNotAWholeExtendedTemplate) {
    const TemplateBytes whole = MainLikeTemplate();
    DialogTemplateLayout layout;
    // Cut anywhere, even in the last control's extra bytes.
    for (size_t size : {size_t{0}, size_t{3}, size_t{20}, whole.bytes.size() / 2, whole.bytes.size() - 1}) {
        EXPECT_FALSE(ReadDialogTemplate(whole.bytes.data(), size, layout)) << size << " bytes";
    }
    EXPECT_FALSE(ReadDialogTemplate(nullptr, 100, layout));
    // A plain DLGTEMPLATE starts with its style, not with version 1 and 0xFFFF.
    TemplateBytes plain;
    // Stored low word first, this gives 0x00C0 and 0x80C8 where an extended template has 1 and
    // 0xFFFF.
    plain.DoubleWord(0x80C800C0);
    plain.DoubleWord(0);
    plain.Word(0);
    for (int i = 0; i < 8; ++i) plain.Word(0);
    EXPECT_FALSE(ReadDialogTemplate(plain.bytes.data(), plain.bytes.size(), layout));
}

}  // namespace

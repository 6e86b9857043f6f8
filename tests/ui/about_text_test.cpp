/*
 * Checks how a version, packed as two 32-bit values of two 16-bit halves each, is written into a
 * text template. One table covers the tokens and the numbers that replace them, the other a
 * template longer than the text buffer. Both call AboutVersionText directly, so no dialog is
 * needed.
 */
#include "ui/about_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keeps one char per UTF-16 unit, which is right only for ASCII, so the texts compared through it
// must stay ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

constexpr char16_t AboutTemplate[] =
    u"Velmora v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>\r\n\r\nCopyright (C) 2026 Brannock\r\nMeasures how fast "
    u"your drives move data";

TEST(AboutVersionText, TableOfVersions) {
    struct Case {
        const char* name;
        const char16_t* templateText;
        uint32_t ms;
        uint32_t ls;
        const char* text;
    };
    // 0x00010007 and 0x0008006B split into 1, 7 and 8, 107 (0x6B), hence 1.7.8.107.
    const Case cases[] = {
        {"2.7.0.0", u"v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>", 0x00020007, 0x00000000, "v2.7.0.0"},
        {"1.7.8.107", u"v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>", 0x00010007, 0x0008006B, "v1.7.8.107"},
        {"largest halves", u"v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>", 0xFFFFFFFF, 0xFFFFFFFF,
         "v65535.65535.65535.65535"},
        {"each token gets its own half, wherever it stands", u"<lo_ls>-<hi_ls>-<lo_ms>-<hi_ms>", 0x00010002,
         0x00030004, "4-3-2-1"},
        {"no version found", u"v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>", 0, 0, "v0.0.0.0"},
        {"a template without tokens stays as it is", u"Velmora\r\n\r\nnotice", 0x00010007, 0x0008006B,
         "Velmora\r\n\r\nnotice"},
        {"a missing token leaves the others filled", u"<hi_ms>.<lo_ls>", 0x00010007, 0x0008006B, "1.107"},
        {"no template", nullptr, 0x00010007, 0x0008006B, ""},
        {"the dialog's own text", AboutTemplate, 0x00010007, 0x0008006B,
         "Velmora v1.7.8.107\r\n\r\nCopyright (C) 2026 Brannock\r\nMeasures how fast your drives move "
         "data"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(AboutVersionText(c.templateText, c.ms, c.ls)), c.text) << c.name;
    }
}

TEST(AboutVersionText, ALongTemplateIsCutToTheBufferBeforeItIsFilled) {
    struct Case {
        const char* name;
        std::u16string templateText;
        std::u16string text;
    };
    // Of these units AboutTextUnits - 1 survive the cut. The seven units of <hi_ms> just fit from
    // AboutTextUnits - 8; from AboutTextUnits - 6 only five remain, <hi_m, which no longer match a
    // token.
    const std::u16string x(AboutTextUnits, u'x');
    const Case cases[] = {
        {"a token that ends at the last unit is filled", x.substr(0, AboutTextUnits - 8) + u"<hi_ms>tail",
         x.substr(0, AboutTextUnits - 8) + u"65535"},
        {"a token cut in two stays as it was cut", x.substr(0, AboutTextUnits - 6) + u"<hi_ms>",
         x.substr(0, AboutTextUnits - 6) + u"<hi_m"},
        {"a token past the end is gone", x + u"<hi_ms>", x.substr(0, AboutTextUnits - 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AboutVersionText(c.templateText.c_str(), 0xFFFF0000, 0), c.text) << c.name;
    }
}

}  // namespace

#include "core/utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::u16string source;
    size_t room;  // destination bytes
    std::string bytes;
    Utf8Stop status;
    size_t unitsConverted;
};

class EncodeUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(EncodeUtf8Test, ConvertsWhatFitsAndSaysWhy) {
    const Utf8Case& c = GetParam();
    std::unique_ptr<uint8_t[]> out(new uint8_t[c.room]);
    const char16_t* source = c.source.data();
    uint8_t* destination = out.get();
    EXPECT_EQ(EncodeUtf8(source, c.source.data() + c.source.size(), destination, out.get() + c.room), c.status);
    EXPECT_EQ(static_cast<size_t>(source - c.source.data()), c.unitsConverted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get()), destination - out.get()), c.bytes);
}

constexpr size_t Plenty = 64;

INSTANTIATE_TEST_SUITE_P(
    Characters, EncodeUtf8Test,
    testing::Values(
        Utf8Case{"Empty", u"", 0, "", Utf8Stop::Done, 0},
        Utf8Case{"OneByte", u"A\x7F", Plenty, "A\x7F", Utf8Stop::Done, 2},
        Utf8Case{"TwoBytes", u"\u0080\u00E9\u07FF", Plenty, "\xC2\x80\xC3\xA9\xDF\xBF", Utf8Stop::Done, 3},
        Utf8Case{"ThreeBytes", u"\u0800\u6D4B\uFFFF", Plenty, "\xE0\xA0\x80\xE6\xB5\x8B\xEF\xBF\xBF", Utf8Stop::Done, 3},
        Utf8Case{"SurrogatePairs", u"\U00010000\U0001F600\U0010FFFF", Plenty,
                 "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", Utf8Stop::Done, 6},
        // Unpaired halves become U+FFFD: the bytes stay UTF-8.
        Utf8Case{"LoneLowSurrogate", u"a\xDC00" "b", Plenty, "a\xEF\xBF\xBD" "b", Utf8Stop::Done, 3},
        Utf8Case{"LoneHighSurrogate", u"a\xDBFF" "b", Plenty, "a\xEF\xBF\xBD" "b", Utf8Stop::Done, 3},
        Utf8Case{"HighSurrogateBeforeAPair", u"\xD800\xD83D\xDE00", Plenty, "\xEF\xBF\xBD\xF0\x9F\x98\x80",
                 Utf8Stop::Done, 3},
        Utf8Case{"LowBeforeHigh", u"\xDC00\xD800" "x", Plenty, "\xEF\xBF\xBD\xEF\xBF\xBDx", Utf8Stop::Done, 3},
        // The source ends after the first half of a pair: that half is left for later.
        Utf8Case{"EndsInHighSurrogate", u"ab\xD83D", Plenty, "ab", Utf8Stop::EndsInHighSurrogate, 2},
        Utf8Case{"OnlyAHighSurrogate", u"\xD83D", Plenty, "", Utf8Stop::EndsInHighSurrogate, 0},
        // The next character does not fit whole: nothing of it is written.
        Utf8Case{"NoRoomForThreeBytes", u"a\u20AC", 3, "a", Utf8Stop::NoRoom, 1},
        Utf8Case{"NoRoomForAPair", u"\U0001F600", 3, "", Utf8Stop::NoRoom, 0},
        Utf8Case{"NoRoomForTwoBytes", u"\u00E9", 1, "", Utf8Stop::NoRoom, 0},
        Utf8Case{"NoRoomAtAll", u"a", 0, "", Utf8Stop::NoRoom, 0},
        Utf8Case{"ExactFit", u"a\u20AC\U0001F600", 8, "a\xE2\x82\xAC\xF0\x9F\x98\x80", Utf8Stop::Done, 4}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// A caller that converts a whole text in pieces: two calls that split a pair between them
// give the same bytes as one.
TEST(EncodeUtf8, APairSplitBetweenTwoCallsIsConvertedWhole) {
    const std::u16string text = u"x\U0001F600y";
    uint8_t out[16];
    const char16_t* source = text.data();
    uint8_t* destination = out;
    EXPECT_EQ(EncodeUtf8(source, text.data() + 2, destination, out + sizeof(out)), Utf8Stop::EndsInHighSurrogate);
    EXPECT_EQ(EncodeUtf8(source, text.data() + text.size(), destination, out + sizeof(out)), Utf8Stop::Done);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), destination - out), "x\xF0\x9F\x98\x80y");
}

// The whole-text form keeps to the same policy, and a high surrogate at the end of a
// whole text is unpaired too.
TEST(Utf8FromUtf16, EveryUnpairedSurrogateBecomesTheReplacement) {
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"a\x6D4B\U0001F600", "a\xE6\xB5\x8B\xF0\x9F\x98\x80"},
        {u"a\xDC00" "b", "a\xEF\xBF\xBD" "b"},
        {u"cut\xD83D", "cut\xEF\xBF\xBD"},
        {u"\xD83D", "\xEF\xBF\xBD"},
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8FromUtf16(c.text), c.utf8);
}

}  // namespace

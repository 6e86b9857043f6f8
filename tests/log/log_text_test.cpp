#include "log/log_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "log/log_lines.h"

namespace {

std::string Encode(std::u16string_view text, bool restoreLineEnd = false) {
    uint8_t out[LogLineBytes + 8];
    memset(out, 0x55, sizeof(out));
    const uint32_t length = EncodeLogLine(text, restoreLineEnd, out);
    EXPECT_LT(length, LogLineBytes);
    EXPECT_EQ(out[length], 0) << "terminated";
    EXPECT_EQ(out[LogLineBytes], 0x55) << "nothing written past the line buffer";
    return std::string(reinterpret_cast<const char*>(out), length);
}

// True when `bytes` is a run of whole UTF-8 characters.
bool WholeCharacters(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        const size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (size == 0 || i + size > bytes.size()) return false;
        for (size_t k = 1; k < size; ++k) {
            if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += size;
    }
    return true;
}

TEST(EncodeLogLine, CharactersOfEveryLength) {
    struct Case {
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {u"mode: \u8BFB\r\n", "mode: \xE8\xAF\xBB\r\n"},                           // 读
        {u"\u5199+\u8BFB+\u6548\u9A8C", "\xE5\x86\x99+\xE8\xAF\xBB+\xE6\x95\x88\xE9\xAA\x8C"},  // 写+读+效验
        {u"\u00E9", "\xC3\xA9"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"a\xDC00" "b", "a\xEF\xBF\xBD" "b"},  // a lone low surrogate
        {u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},  // a high surrogate without its partner
        {u"cut\xD83D", "cut"},                   // half a pair left by a cut
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.text), c.bytes);
}

TEST(EncodeLogLine, LongLinesAreCutBetweenCharactersAndKeepTheirLineEnd) {
    struct Case {
        const char* name;
        std::u16string text;
        bool restoreLineEnd;
        size_t length;
        bool endsWithLineEnd;
    };
    const Case cases[] = {
        {"ascii with line end", std::u16string(1100, u'a') + u"\r\n", false, 1023, true},
        {"three-byte characters", std::u16string(400, u'\u8BFB') + u"\r\n", false, 2 + 340 * 3, true},
        {"four-byte characters", [] {
             std::u16string t;
             for (int i = 0; i < 300; ++i) t += u"\U0001F600";
             return t + u"\r\n";
         }(), false, 2 + 255 * 4, true},
        {"no line end", u"a" + std::u16string(400, u'\u8BFB'), false, 1 + 340 * 3, false},
        {"line end cut off by the formatting", std::u16string(1023, u'a'), true, 1023, true},
        {"exactly full", std::u16string(1021, u'a') + u"\r\n", false, 1023, true},
    };
    for (const Case& c : cases) {
        const std::string bytes = Encode(c.text, c.restoreLineEnd);
        EXPECT_EQ(bytes.size(), c.length) << c.name;
        EXPECT_TRUE(WholeCharacters(bytes)) << c.name;
        const bool ends = bytes.size() >= 2 && bytes.substr(bytes.size() - 2) == "\r\n";
        EXPECT_EQ(ends, c.endsWithLineEnd) << c.name;
    }
}

TEST(LogLineArguments, RateOffsetAndBlockSize) {
    EXPECT_EQ(LogRateKilobytesPerSecond(1234), 2468);
    EXPECT_EQ(LogRateKilobytesPerSecond(0), 0);
    // Beyond what 32-bit arithmetic could multiply by 1,000.
    EXPECT_EQ(LogRateKilobytesPerSecond(5000000), 10000000);
    EXPECT_EQ(LogOffsetKilobytes(1536), 1);
    EXPECT_EQ(LogBlockSizeKilobytes(65536), 64);
}

// A slot a stop cut short gives its rate over the time it ran; a whole slot, or a record
// that does not say how long it ran, over 500 ms.
TEST(LogLineArguments, RateOfASlotOfAnotherLength) {
    EXPECT_EQ(LogRateKilobytesPerSecond(1920, 300), 6400);
    EXPECT_EQ(LogRateKilobytesPerSecond(1234, 500), 2468);
    EXPECT_EQ(LogRateKilobytesPerSecond(1234, 0), 2468);
    EXPECT_EQ(LogRateKilobytesPerSecond(64, 1), 64000);
    EXPECT_EQ(LogRateKilobytesPerSecond(5000000, 250), 20000000);
}

// The result line reads the offset with %lli: a narrower argument would be misread.
static_assert(std::is_same_v<decltype(LogOffsetKilobytes(0)), int64_t>);

TEST(LogLineArguments, OffsetKilobytesKeepAll64Bits) {
    struct Case {
        int64_t offset;
        int64_t kilobytes;
    };
    const Case cases[] = {
        {0, 0},
        {1023, 0},
        {1536, 1},
        {-1536, -1},  // toward zero
        {-1023, 0},
        {2199023254528, 2147483647},           // 2 TiB - 1 KiB: the last that fits 32 bits
        {2199023255552, 2147483648},           // 2 TiB
        {3298534883328, 3221225472},           // 3 TiB
        {18014398509481984, 17592186044416},   // 16 PiB
        {INT64_MAX, 9007199254740991},
        {INT64_MIN, -9007199254740992},
    };
    for (const Case& c : cases) EXPECT_EQ(LogOffsetKilobytes(c.offset), c.kilobytes) << c.offset;
}

}  // namespace

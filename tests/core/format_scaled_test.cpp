/*
 * Checks how a number becomes text with one decimal, a size prefix and the caller's suffix. The
 * helper formats into a marked buffer and reads the result up to its terminator.
 */
#include "core/format_scaled.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::u16string Scaled(int64_t value, uint32_t base, const char16_t* suffix = u"B", size_t capacity = 256) {
    char16_t buffer[256];
    // With the marks in place, a missing terminator shows as stray characters instead of being
    // hidden by a zero already in the buffer.
    for (char16_t& unit : buffer) unit = u'#';
    FormatScaled(value, base, buffer, capacity, suffix);
    return buffer;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(FormatScaled, TableOfValues) {
    struct Case {
        int64_t value;
        uint32_t base;
        const char16_t* suffix;
        const char* text;
    };
    // A value takes the next prefix only once it is above the base: 1048576 stays 1024.0 KB,
    // 1048577 becomes 1.0 MB. Negative values stay unscaled, and INT64_MAX is 2^63 / 2^40 =
    // 8388608.0 TB.
    const Case cases[] = {
        {0, 1024, u"B", "0.0 B"},
        {1024, 1024, u"B", "1024.0 B"},
        {1536, 1024, u"B", "1.5 KB"},
        {1048576, 1024, u"B", "1024.0 KB"},
        {1048577, 1024, u"B", "1.0 MB"},
        {1500, 1000, u"B", "1.5 kB"},
        {2500000, 1000, u"B", "2.5 mB"},
        {1000, 1000, u"b", "1000.0 b"},
        {1001, 1000, u"b", "1.0 kb"},
        {1075, 1024, u"B", "1.0 KB"},   // 1.0498...: rounds down
        {1076, 1024, u"B", "1.1 KB"},   // 1.0507...: rounds up
        {2047, 1024, u"B", "2.0 KB"},   // the carry reaches the whole part
        {500107862016, 1024, u"B", "465.8 GB"},
        {500107862016, 1000, u"B", "500.1 gB"},
        {int64_t{5} << 50, 1024, u"B", "5120.0 TB"},  // T is the largest prefix
        {INT64_MAX, 1024, u"B", "8388608.0 TB"},
        {-1536, 1024, u"B", "-1536.0 B"},
        {INT64_MIN, 1024, u"B", "-9223372036854775808.0 B"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(Scaled(c.value, c.base, c.suffix)), c.text) << c.value;
}

TEST(FormatScaled, SmallBufferKeepsTheStartAndIsTerminated) {
    // The capacity includes the terminator: 4 units keep three characters of "1.5 KB", and 1 unit
    // leaves room for none.
    EXPECT_EQ(Narrow(Scaled(1536, 1024, u"B", 4)), "1.5");
    EXPECT_EQ(Narrow(Scaled(1536, 1024, u"B", 1)), "");
}

}  // namespace

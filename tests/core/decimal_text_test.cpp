/*
 * Checks the number writers, which fill a caller's UTF-16 buffer and return the count of units
 * without adding a terminator, and the forms that return a whole string. The writers run through
 * one helper that marks the buffer first, so that text, count and overrun are checked together.
 */
#include "core/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Each writer into a buffer one unit larger than it may use, filled with a mark, so that a
// unit written past the count it returns shows.
template <typename Write>
std::u16string Written(Write write, size_t room) {
    // The extra unit leaves a mark to look at in buffer[count] even when the writer uses all of
    // its room.
    std::u16string buffer(room + 1, u'#');
    const size_t count = write(buffer.data());
    EXPECT_LE(count, room);
    EXPECT_EQ(buffer[count], u'#') << "a unit written past the count";
    return buffer.substr(0, count);
}

TEST(DecimalText, WritesDigitsZeroFilledToTheWidthAsked) {
    const struct {
        uint64_t value;
        size_t minDigits;
        const char16_t* text;
    } cases[] = {
        {0, 1, u"0"},
        {0, 4, u"0000"},
        {7, 2, u"07"},
        {12345, 4, u"12345"},  // wider than asked: never cut
        {1024, 1, u"1024"},
        {std::numeric_limits<uint64_t>::max(), 1, u"18446744073709551615"},
    };
    for (const auto& c : cases) {
        // UINT64_MAX takes 20 digits, the longest text a uint64_t needs without zero filling.
        EXPECT_EQ(Written([&](char16_t* out) { return WriteDecimal(c.value, out, c.minDigits); }, DecimalUnitsMax),
                  c.text)
            << c.value << " " << c.minDigits;
    }
}

TEST(DecimalText, WritesTheSignOfANegativeNumberAndEveryMagnitude) {
    const struct {
        int64_t value;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},
        {-5, u"-5"},
        {std::numeric_limits<int32_t>::min(), u"-2147483648"},
        {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
    };
    for (const auto& c : cases) {
        // The smallest int64_t has the magnitude 2^63, one more than the type can hold, so a plain
        // negation would overflow. With its sign it takes 20 units, as many as UINT64_MAX.
        EXPECT_EQ(Written([&](char16_t* out) { return WriteSignedDecimal(c.value, out); }, DecimalUnitsMax), c.text);
        EXPECT_EQ(SignedDecimalText(c.value), c.text);
    }
}

TEST(DecimalText, WritesLowerCaseHexadecimal) {
    EXPECT_EQ(Written([](char16_t* out) { return WriteHex(0, out, 8); }, HexDigitsMax), u"00000000");
    EXPECT_EQ(Written([](char16_t* out) { return WriteHex(0xDEADBEEF, out); }, HexDigitsMax), u"deadbeef");
    // Each digit holds four bits, so 64 set bits give 16 digits.
    EXPECT_EQ(Written([](char16_t* out) { return WriteHex(UINT64_MAX, out, 16); }, HexDigitsMax),
              u"ffffffffffffffff");
}

TEST(DecimalText, WholeTextForms) {
    EXPECT_EQ(DecimalText(0), u"0");
    EXPECT_EQ(DecimalText(std::numeric_limits<uint64_t>::max()), u"18446744073709551615");
}

}  // namespace

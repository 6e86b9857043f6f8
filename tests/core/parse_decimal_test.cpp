/*
 * Pins how ParseDecimal turns loose text into a signed 64-bit number: text without a leading
 * number gives 0, and digits count up to the first other character.
 */
#include "core/parse_decimal.h"

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
    const char16_t* text;
    int64_t value;
};

class ParseDecimalCases : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalCases, Reads) { EXPECT_EQ(ParseDecimal(GetParam().text), GetParam().value); }

// Blanks may stand before, between and after signs, and two minuses cancel out, so " - -12x" gives
// 12. 4294967296 is 2^32, which a 32-bit result could not hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDecimalCases,
    ::testing::Values(DecimalCase{u"", 0}, DecimalCase{u"abc", 0}, DecimalCase{u"42", 42},
                      DecimalCase{u" - -12x", 12}, DecimalCase{u"+-7", -7}, DecimalCase{u"-7", -7},
                      DecimalCase{u"  +  8", 8}, DecimalCase{u"12 34", 12}, DecimalCase{u"-", 0},
                      DecimalCase{u"\t5", 0},  // only blanks are skipped
                      DecimalCase{u"9223372036854775807", INT64_MAX}, DecimalCase{u"007", 7},
                      DecimalCase{u"4294967296", 4294967296LL}));

TEST(ParseDecimal, OverlongNumbersWrapInsteadOfFaulting) {
    // 2^64 + 5 wraps to 5; the sanitizers would flag a signed overflow.
    EXPECT_EQ(ParseDecimal(u"18446744073709551621"), 5);
    // A caller that keeps the low 32 bits of -3 gets 2^32 - 3.
    EXPECT_EQ(static_cast<uint32_t>(ParseDecimal(u"-3")), 0xFFFFFFFDu);
}

}  // namespace

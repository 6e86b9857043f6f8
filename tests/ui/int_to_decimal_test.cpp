#include "ui/int_to_decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

TEST(IntToDecimal, TableOfValues) {
    struct Case {
        int32_t value;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"0"},
        {-1, u"-1"},
        {7, u"7"},
        {10, u"10"},
        {65535, u"65535"},
        {INT32_MAX, u"2147483647"},
        {INT32_MIN, u"-2147483648"},
    };
    for (const Case& c : cases) {
        // A heap block of exactly DecimalUnits units: the address sanitizer reports any
        // unit written past it. Units after the terminator must keep their '#'.
        std::unique_ptr<char16_t[]> block(new char16_t[DecimalUnits]);
        for (size_t i = 0; i < DecimalUnits; ++i) block[i] = u'#';
        IntToDecimal(c.value, block.get());
        const std::u16string expected(c.text);
        const std::u16string written(block.get(), DecimalUnits);
        EXPECT_EQ(written.substr(0, expected.size() + 1), expected + u'\0') << c.value;
        EXPECT_EQ(written.substr(expected.size() + 1), std::u16string(DecimalUnits - expected.size() - 1, u'#'))
            << c.value;
    }
}

}  // namespace

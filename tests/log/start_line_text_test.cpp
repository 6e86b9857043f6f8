/*
 * Pins the exact words for block sizes and test types in a log's start line, compared as narrow
 * text where a table supplies it.
 */
#include "log/start_line_text.h"

#include <gtest/gtest.h>

#include <string>


namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(BlockSizeLogText, TableOfSizes) {
    struct Case {
        uint32_t blockSize;
        const char* text;
    };
    // The sizes are bytes divided by 1024 with the rest dropped: 1536 gives 1, and 4294966272, the
    // last whole kilobyte in 32 bits, gives 4194303.
    const Case cases[] = {
        {0, "Auto"},
        {1024, "1KB"},
        {4096, "4KB"},
        {65536, "64KB"},
        {1048576, "1024KB"},
        {16777216, "16384KB"},
        {1536, "1KB"},  // whole kilobytes only
        {4294966272u, "4194303KB"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(BlockSizeLogText(c.blockSize)), c.text) << c.blockSize;
}

TEST(TestTypeLogText, EveryType) {
    EXPECT_EQ(std::u16string(TestTypeLogText(true, false)), u"burst");
    EXPECT_EQ(std::u16string(TestTypeLogText(false, false)), u"sequential");
    EXPECT_EQ(std::u16string(TestTypeLogText(false, true)), u"random");
}

}  // namespace

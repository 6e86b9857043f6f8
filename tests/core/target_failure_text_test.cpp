/*
 * Checks the sentence that TargetFailureText builds from a path, an error code and the system's
 * text for that code.
 */
#include "core/target_failure_text.h"

#include <gtest/gtest.h>

#include "state/window_messages.h"

namespace {

TEST(TargetFailureText, NamesTheTargetAndTheReason) {
    struct Case {
        uint32_t reason;
        const char16_t* systemText;
        const char16_t* expected;
    };
    // Trailing blanks and line ends are cut, an empty or null text gives way to the number, and
    // the last two codes bring their own wording whatever the system text says.
    const Case cases[] = {
        {2, u"File not found.\r\n", u"Cannot open \"D:\\x.bin\": File not found."},
        {5, u"Zugriff verweigert \r\n", u"Cannot open \"D:\\x.bin\": Zugriff verweigert"},
        {1117, u"", u"Cannot open \"D:\\x.bin\": system error 1117"},
        {0, nullptr, u"Cannot open \"D:\\x.bin\": system error 0"},
        {TargetTooSmallError, u"ignored", u"Cannot test \"D:\\x.bin\": it holds less than 512 bytes."},
        {TargetNotAsAgreedError, u"ignored",
         u"Cannot write to \"D:\\x.bin\": it leads to another target than the one the write test was confirmed "
         u"for; nothing was written."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetFailureText(u"D:\\x.bin", c.reason, c.systemText), c.expected) << c.reason;
    }
    // An empty path still gets its quotes.
    EXPECT_EQ(TargetFailureText(u"", 3, u"Path not found."), u"Cannot open \"\": Path not found.");
}

}  // namespace

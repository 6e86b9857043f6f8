#include "ui/restart_arguments.h"

#include <gtest/gtest.h>

namespace {

TEST(RestartParameters, QuotesOnlyWhatMustBeQuotedAndLeavesConsentOut) {
    struct Case {
        std::vector<std::u16string> arguments;
        std::u16string parameters;
    };
    const Case cases[] = {
        {{}, u""},
        {{u"/r", u"/d", u"C:", u"/t", u"30", u"/x"}, u"/r /d C: /t 30 /x"},
        {{u"/r", u"/q", u"8", u"/p", u"2", u"/x"}, u"/r /q 8 /p 2 /x"},
        {{u"/z", u"C:\\My Files\\t.bin"}, u"/z \"C:\\My Files\\t.bin\""},
        {{u"/l", u""}, u"/l \"\""},
        // Backslashes are doubled only before a quote, and before the closing quote.
        {{u"/z", u"C:\\a b\\"}, u"/z \"C:\\a b\\\\\""},
        {{u"say \"hi\""}, u"\"say \\\"hi\\\"\""},
        {{u"a\\\\\"b"}, u"\"a\\\\\\\\\\\"b\""},
        {{u"C:\\plain\\"}, u"C:\\plain\\"},
        {{u"/w", u"/DESTROYDATA", u"/x", u"-DESTROYDATA"}, u"/w /x"},
        // The warm-up is part of the test asked for: the restarted run keeps it.
        {{u"/w", u"/warmup", u"5", u"/DESTROYDATA", u"/t", u"1"}, u"/w /warmup 5 /t 1"},
        {{u"/w", u"/mix", u"70", u"/DESTROYDATA"}, u"/w /mix 70"},
        // Only the switch itself: a file of that name in quotes, or another case, stays.
        {{u"/z", u"/destroydata"}, u"/z /destroydata"},
        {{u"/l", u"\u8BFB \u5199.txt"}, u"/l \"\u8BFB \u5199.txt\""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RestartParameters(c.arguments) == c.parameters)
            << std::string(c.parameters.begin(), c.parameters.end());
    }
}

}  // namespace

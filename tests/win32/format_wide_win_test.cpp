/*
 * Checks that FormatWide puts formatted wide text into a caller's buffer, returns 0 when the whole
 * text fits and -1 when it is cut or the capacity is unusable, and ends the text with a null
 * inside each non-zero capacity tried.
 */
#include "win32/format_wide_win.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatWide, FormatsWideStringsAndNumbers) {
    wchar_t buffer[64];
    EXPECT_EQ(FormatWide(buffer, 64, L"%s %s(%s)", L"C:", L"系统", L"1.5 KB"), 0);
    EXPECT_EQ(std::wstring(buffer), L"C: 系统(1.5 KB)");
    EXPECT_EQ(FormatWide(buffer, 64, L"%i:%i", 1, 30), 0);
    EXPECT_EQ(std::wstring(buffer), L"1:30");
    EXPECT_EQ(FormatWide(buffer, 64, L"%c:\\", L'D'), 0);
    EXPECT_EQ(std::wstring(buffer), L"D:\\");
}

struct CutCase {
    size_t capacity;
    const wchar_t* expected;
    int status;
};

class FormatWideCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(FormatWideCut, CutsAndAlwaysTerminates) {
    wchar_t buffer[16];
    // The fill shows a write past the capacity. The check below reads buffer[c.capacity], so each
    // capacity in the table must stay under 16.
    wmemset(buffer, L'#', 16);
    const CutCase& c = GetParam();
    EXPECT_EQ(FormatWide(buffer, c.capacity, L"%s", L"abcdefgh"), c.status);
    EXPECT_EQ(std::wstring(buffer), c.expected);
    EXPECT_EQ(buffer[c.capacity], L'#') << "wrote past the capacity";
}

// Eight characters need nine places with the null: 8 is the last capacity that cuts and 9 the
// first that fits.
INSTANTIATE_TEST_SUITE_P(Capacities, FormatWideCut,
                         ::testing::Values(CutCase{1, L"", -1}, CutCase{2, L"a", -1}, CutCase{8, L"abcdefg", -1},
                                           CutCase{9, L"abcdefgh", 0}, CutCase{12, L"abcdefgh", 0}));

TEST(FormatWide, CapacityZeroOrHugeWritesNothing) {
    wchar_t buffer[4] = {L'x', L'y', L'z', 0};
    EXPECT_EQ(FormatWide(buffer, 0, L"%s", L"abc"), -1);
    // One more than the largest signed 32-bit value is refused just like zero, and the buffer
    // keeps its old text.
    EXPECT_EQ(FormatWide(buffer, 2147483648u, L"%s", L"abc"), -1);
    EXPECT_EQ(std::wstring(buffer), L"xyz");
}

}  // namespace

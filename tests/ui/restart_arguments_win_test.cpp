// The restart's parameters split by the system itself give back the arguments.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/restart_arguments.h"

namespace {

// The program name in front is needed because the system parses the first argument by rules of its
// own; the loop skips it by starting at 1. A failed split gives an empty list, which matches none
// of the cases.
std::vector<std::u16string> SplitBySystem(const std::u16string& parameters) {
    const std::wstring line = L"velmora.exe " + std::wstring(parameters.begin(), parameters.end());
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::u16string> arguments;
    for (int i = 1; split && i < count; ++i) {
        const std::wstring argument = split[i];
        arguments.emplace_back(argument.begin(), argument.end());
    }
    // The array and its strings are one allocation, freed only after each string has been copied.
    LocalFree(split);
    return arguments;
}

TEST(RestartParametersOnWindows, TheSystemSplitsThemBackIntoTheSameArguments) {
    // No case holds /DESTROYDATA, which RestartParameters drops and which could not come back.
    const std::vector<std::vector<std::u16string>> cases = {
        {u"/r", u"/d", u"PHYSICALDRIVE1", u"/t", u"30", u"/x"},
        {u"/z", u"C:\\My Files\\t.bin", u"/l", u"C:\\logs dir\\"},
        {u"quote\"inside", u"back\\\\\"slash", u"tab\tand space", u"trailing\\\\"},
        {u"/w", u"/b", u"1024", u"/l"},
    };
    for (const std::vector<std::u16string>& arguments : cases) {
        EXPECT_TRUE(SplitBySystem(RestartParameters(arguments)) == arguments);
    }
}

}  // namespace

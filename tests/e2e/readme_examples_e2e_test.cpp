// The README's unattended examples, run as written, so that what it promises cannot drift
// from what the program does.
//
// Every `velmora.exe ... /x ...` command in README.md is run under Wine with these
// substitutions, which keep each run short and harmless and nothing else:
// - the target (/d drive or /z file) becomes a small file of this test: the drives named
//   in the examples are real disks, and Wine's C: holds no data;
// - a duration above 2 seconds becomes 1 second;
// - a file named for /l or /json becomes one in this test's own folder; a /l without a
//   file stays as it is (the program then logs beside itself, and runs here from a copy in
//   that folder). What the program would read as /l's file is decided by the program's
//   own rule, never by the test: `/l /x` keeps /x as the log's name.
// Each example must then end by itself, show no box, and run a clean test: exit code 0,
// with the average first on its output (a suite's table: its first line names the suite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "e2e/test_run_support_win.h"

namespace {

#define VELMORA_WIDEN_TEXT(text) L##text
#define VELMORA_WIDE(text) VELMORA_WIDEN_TEXT(text)

constexpr size_t SampleSize = 4 << 20;
constexpr int LongestSeconds = 2;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool IsSwitch(const std::wstring& token, const wchar_t* name) {
    return token.size() >= 2 && (token[0] == L'/' || token[0] == L'-') && Lower(token.substr(1)) == name;
}

// The README as this Windows process reaches it: through Z:, the Unix root.
std::wstring ReadmePath() {
    std::wstring path = L"Z:" VELMORA_WIDE(VELMORA_SOURCE_DIR) L"/README.md";
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring ReadText(const std::wstring& path) {
    const std::string bytes = ReadAllBytes(path);
    std::wstring text(bytes.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                           static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

// The arguments after "velmora.exe", split at blanks outside double quotes.
std::vector<std::wstring> SplitArguments(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    std::wstring token;
    bool quoted = false;
    bool any = false;
    for (const wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (c == L' ' && !quoted) {
            if (any) tokens.push_back(token);
            token.clear();
            any = false;
        } else {
            token += c;
            any = true;
        }
    }
    if (any) tokens.push_back(token);
    return tokens;
}

// Every command in the README that starts the program and ends with it: the text from
// "velmora.exe " to the end of its code span or its line, when /x stands in it.
std::vector<std::wstring> UnattendedExamples(const std::wstring& readme) {
    std::vector<std::wstring> examples;
    const std::wstring program = L"velmora.exe ";
    for (size_t at = readme.find(program); at != std::wstring::npos; at = readme.find(program, at + 1)) {
        const size_t begin = at + program.size();
        const size_t end = readme.find_first_of(L"`\n", begin);
        const std::wstring example = readme.substr(begin, end == std::wstring::npos ? end : end - begin);
        const std::vector<std::wstring> tokens = SplitArguments(example);
        if (std::any_of(tokens.begin(), tokens.end(), [](const std::wstring& t) { return IsSwitch(t, L"x"); })) {
            examples.push_back(example);
        }
    }
    return examples;
}

std::wstring Quoted(const std::wstring& token) {
    return token.find(L' ') == std::wstring::npos ? token : L"\"" + token + L"\"";
}

// The example's command line with the substitutions above.
std::wstring Substituted(const std::vector<std::wstring>& tokens, const std::wstring& sample,
                         const std::wstring& folder) {
    std::wstring line;
    int files = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::wstring token = tokens[i];
        const bool hasValue = i + 1 < tokens.size();
        if ((IsSwitch(token, L"d") || IsSwitch(token, L"z")) && hasValue) {
            token = L"/z " + Quoted(sample);
            ++i;
        } else if (IsSwitch(token, L"t") && hasValue) {
            const int seconds = _wtoi(tokens[i + 1].c_str());
            token += L" " + (seconds > LongestSeconds ? std::wstring(L"1") : tokens[i + 1]);
            ++i;
        } else if ((IsSwitch(token, L"l") || IsSwitch(token, L"json")) && hasValue) {
            const std::wstring& value = tokens[i + 1];
            const bool namesAFile = value[0] != L'/' && value[0] != L'-';
            token += L" " + (namesAFile ? Quoted(folder + L"\\named-" + std::to_wstring(++files)) : Quoted(value));
            ++i;
        } else {
            token = Quoted(token);
        }
        line += (line.empty() ? L"" : L" ") + token;
    }
    return line;
}

// A folder of the test's own, holding a copy of the program, removed with what it holds.
class RunFolder {
public:
    RunFolder() : path_(UniqueTempPath(L"readme")) {
        ready_ = CreateDirectoryW(path_.c_str(), nullptr) &&
                 CopyFileW(ProgramPath().c_str(), program().c_str(), TRUE);
    }
    ~RunFolder() {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    bool ready() const { return ready_; }
    const std::wstring& path() const { return path_; }
    std::wstring program() const { return path_ + L"\\velmora.exe"; }

private:
    std::wstring path_;
    bool ready_ = false;
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(ReadmeExamples, EveryUnattendedExampleRunsAsWrittenAndEndsWithCodeZero) {
    const std::wstring readme = ReadText(ReadmePath());
    ASSERT_FALSE(readme.empty()) << Narrow(ReadmePath());
    const std::vector<std::wstring> examples = UnattendedExamples(readme);
    ASSERT_FALSE(examples.empty()) << "the README shows no unattended run";

    for (const std::wstring& example : examples) {
        SCOPED_TRACE(Narrow(L"velmora.exe " + example));
        RunFolder folder;
        ASSERT_TRUE(folder.ready());
        const std::wstring sample = folder.path() + L"\\sample.bin";
        ASSERT_TRUE(WriteFilledFile(sample, SampleSize, 0x5A));
        const std::wstring output = folder.path() + L"\\console.txt";
        const std::wstring arguments = Substituted(SplitArguments(example), sample, folder.path());
        SCOPED_TRACE(Narrow(L"ran: velmora.exe " + arguments));

        const std::vector<std::wstring> tokens = SplitArguments(example);
        const bool suite = std::any_of(tokens.begin(), tokens.end(),
                                       [](const std::wstring& token) { return IsSwitch(token, L"suite"); });
        WatchedRun watched;
        {
            ProgramRun run(folder.program(), arguments, output);
            ASSERT_TRUE(run.started());
            // Nine cells, each with its warm-up.
            watched = WatchUnattendedRun(run, suite ? 10 * GuardMs : GuardMs);
        }
        EXPECT_EQ(watched.boxes, std::vector<std::wstring>{});
        EXPECT_EQ(watched.exitCode, 0u) << (watched.exitCode == STILL_ACTIVE ? "it did not end by itself" : "");
        const std::vector<std::wstring> printed = ReadLogLines(output);
        ASSERT_FALSE(printed.empty());
        EXPECT_TRUE(StartsWith(printed[0], suite ? L"suite: " : L"average: ")) << Narrow(printed[0]);
    }
}

// The substitutions follow the program's own reading of the line: a /l that takes "/x" as
// its file keeps it, so an example that never ends is not made to end here.
TEST(ReadmeExamples, SubstitutionsKeepWhatTheProgramWouldReadAsTheLogsFile) {
    struct Case {
        const wchar_t* example;
        const wchar_t* substituted;
    };
    const Case cases[] = {
        {L"/r /d C: /t 30 /l /x", L"/r /z S /t 1 /l /x"},
        {L"/r /d C: /t 30 /x /l", L"/r /z S /t 1 /x /l"},
        {L"/r /z \"D:\\my data\\a.bin\" /t 2 /x /l \"C:\\logs\\run log.txt\"", L"/r /z S /t 2 /x /l F\\named-1"},
        {L"/w /z D:\\a.bin /t 10 /x /DESTROYDATA /json r.json", L"/w /z S /t 1 /x /DESTROYDATA /json F\\named-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(Substituted(SplitArguments(c.example), L"S", L"F")), Narrow(c.substituted)) << Narrow(c.example);
    }
    EXPECT_EQ(UnattendedExamples(L"a `velmora.exe /r /t 5 /l /x` b\n  velmora.exe /r /t 5\n`velmora.exe -X /w`"),
              (std::vector<std::wstring>{L"/r /t 5 /l /x", L"-X /w"}));
}

}  // namespace

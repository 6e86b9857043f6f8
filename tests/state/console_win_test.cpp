// The console line of an unattended run, reached as the program reaches it: this test
// binary starts itself as a child that sets up its console as start-up does and prints
// the line, once with its output going to a file and once with no output of its own.
#include "state/console_win.h"

#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/app_state_win.h"

namespace {

// Set only in the children this file starts; their test does nothing elsewhere.
constexpr wchar_t RoleVariable[] = L"VELMORA_CONSOLE_TEST_ROLE";
constexpr wchar_t ReportVariable[] = L"VELMORA_CONSOLE_TEST_REPORT";
constexpr wchar_t PrintRole[] = L"print";  // sets up the console, prints, reports
constexpr wchar_t HostRole[] = L"host";    // starts a detached print child of its own, and waits
constexpr wchar_t ChildFilter[] = L"--gtest_filter=ConsoleLineChild.*";

const wchar_t* const AsciiLine = L"average: 12.3 MB";
const wchar_t* const NonAsciiLine = L"error: 无法打开 D:\\Prüfung\\x.bin";
// The same two lines as a file must hold them; the source is UTF-8, and so are these bytes.
const char* const BothLinesUtf8 = "average: 12.3 MB\r\nerror: 无法打开 D:\\Prüfung\\x.bin\r\n";

constexpr DWORD ChildTimeoutMs = 60000;

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) { return _wcsnicmp(text, prefix, wcslen(prefix)) == 0; }

// This process's environment for a child: the role and report path added, and without
// GoogleTest's variables, so that the child writes no result file over this binary's.
std::vector<wchar_t> ChildEnvironment(const wchar_t* role, const std::wstring& reportPath) {
    std::vector<wchar_t> block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        if (StartsWithNoCase(entry, L"GTEST_") || StartsWithNoCase(entry, L"VELMORA_CONSOLE_TEST_")) continue;
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    for (const std::wstring& entry : {std::wstring(RoleVariable) + L"=" + role,
                                      std::wstring(ReportVariable) + L"=" + reportPath}) {
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

struct ChildOutcome {
    bool started;
    bool ended;
    DWORD exitCode;
};

// Runs this binary's child test in `role`. `output` (may be null) becomes the child's
// standard output and error, as a shell's redirection would make them.
ChildOutcome RunChild(const wchar_t* role, DWORD creationFlags, HANDLE output, const std::wstring& reportPath) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + ChildFilter;
    std::vector<wchar_t> environment = ChildEnvironment(role, reportPath);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process{};
    ChildOutcome outcome{};
    outcome.started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, output != nullptr,
                                     creationFlags | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                                     &process) != FALSE;
    if (!outcome.started) return outcome;
    outcome.ended = WaitForSingleObject(process.hProcess, ChildTimeoutMs) == WAIT_OBJECT_0;
    if (!outcome.ended) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
}

// A file in the temporary folder, deleted with this record.
class TempPath {
public:
    TempPath() {
        wchar_t folder[MAX_PATH];
        wchar_t file[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"vcl", 0, file);
        path_ = file;
    }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    ~TempPath() { DeleteFileW(path_.c_str()); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// What a print child found after printing, written as UTF-16 so that the screen's text
// comes back exactly as the console holds it.
struct ChildReport {
    bool consoleAllocated;
    bool outputIsConsole;     // the handle under stdout after set-up
    std::vector<std::wstring> screenRows;  // the console's rows up to the cursor, trailing blanks cut
};

std::wstring EncodeReport(const ChildReport& report) {
    std::wstring text = report.consoleAllocated ? L"1" : L"0";
    text += report.outputIsConsole ? L"1" : L"0";
    for (const std::wstring& row : report.screenRows) text += L"\n" + row;
    return text;
}

ChildReport DecodeReport(const std::string& bytes) {
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    ChildReport report{};
    if (text.size() < 2) return report;
    report.consoleAllocated = text[0] == L'1';
    report.outputIsConsole = text[1] == L'1';
    for (size_t start = text.find(L'\n'); start != std::wstring::npos;) {
        const size_t end = text.find(L'\n', start + 1);
        report.screenRows.push_back(text.substr(start + 1, end == std::wstring::npos ? end : end - start - 1));
        start = end;
    }
    return report;
}

std::vector<std::wstring> ScreenRows() {
    std::vector<std::wstring> rows;
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return rows;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD got = 0;
            if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got)) break;
            std::wstring text = row.substr(0, got);
            text.erase(text.find_last_not_of(L' ') + 1);
            rows.push_back(text);
        }
    }
    CloseHandle(screen);
    return rows;
}

void WriteReport(const std::wstring& path, const ChildReport& report) {
    const std::wstring text = EncodeReport(report);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

// True when the rows hold the two lines, one after the other, each on a row of its own.
bool RowsHoldBothLines(const std::vector<std::wstring>& rows) {
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i] == AsciiLine && rows[i + 1] == NonAsciiLine) return true;
    }
    return false;
}

std::string Describe(const std::vector<std::wstring>& rows) {
    std::string text;
    for (const std::wstring& row : rows) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, row.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, row.c_str(), -1, bytes.data(), size, nullptr, nullptr);
        text += "  [" + bytes + "]\n";
    }
    return text;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The child's side: what an unattended run does with its console, then what it finds.
TEST(ConsoleLineChild, SetsUpTheConsoleAndPrintsTheLine) {
    const std::wstring role = EnvironmentValue(RoleVariable);
    if (role.empty()) GTEST_SKIP() << "runs only as a child that the ConsoleLine tests start";
    const std::wstring reportPath = EnvironmentValue(ReportVariable);
    ASSERT_FALSE(reportPath.empty());

    if (role == HostRole) {
        const ChildOutcome print = RunChild(PrintRole, DETACHED_PROCESS, nullptr, reportPath);
        ASSERT_TRUE(print.started) << GetLastError();
        ASSERT_TRUE(print.ended);
        EXPECT_EQ(print.exitCode, 0u);
        return;
    }

    SetUpConsole();
    PrintConsoleLine(AsciiLine);
    PrintConsoleLine(NonAsciiLine);

    ChildReport report{};
    report.consoleAllocated = appState.consoleAllocated;
    DWORD mode = 0;
    report.outputIsConsole = GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &mode) != FALSE;
    report.screenRows = ScreenRows();
    WriteReport(reportPath, report);
}

TEST(ConsoleLine, RedirectedToAFileArrivesAsUtf8WithCrLf) {
    const TempPath output;
    const TempPath report;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE file = CreateFileW(output.path().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    // Detached, as a program started with its output redirected has no console to attach to.
    const ChildOutcome child = RunChild(PrintRole, DETACHED_PROCESS, file, report.path());
    CloseHandle(file);
    ASSERT_TRUE(child.started) << GetLastError();
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, 0u);

    const std::string bytes = FileBytes(output.path());
    EXPECT_NE(bytes.find(BothLinesUtf8), std::string::npos) << "the child's output:\n" << bytes;
    const ChildReport found = DecodeReport(FileBytes(report.path()));
    EXPECT_FALSE(found.outputIsConsole);
    // The caller reads the file: a console made now would open a window and could take
    // the standard handles over from the redirection.
    EXPECT_FALSE(found.consoleAllocated);
}

struct ConsoleCase {
    const char* name;
    DWORD hostFlags;          // the host's own console decides: a console to attach to, or none
    bool expectAllocated;
    bool needsDisplayUnderWine;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleLineOnAConsole : public testing::TestWithParam<ConsoleCase> {};

// The print child is always started detached, as a program started from a desktop is; its
// host either has a console, which the child attaches to, or has none, so the child makes
// its own. A host makes the case independent of whether this binary runs in a console.
TEST_P(ConsoleLineOnAConsole, ReachesTheConsoleAsWideText) {
    const ConsoleCase& c = GetParam();
    if (c.needsDisplayUnderWine && RunningUnderWine() && EnvironmentValue(L"DISPLAY").empty()) {
        GTEST_SKIP() << "Wine 8 without a display: AllocConsole succeeds, but the console it makes takes no "
                        "output (WriteConsoleW fails with error 6), so there is nothing to read back";
    }
    const TempPath report;
    const ChildOutcome host = RunChild(HostRole, c.hostFlags, nullptr, report.path());
    ASSERT_TRUE(host.started) << GetLastError();
    ASSERT_TRUE(host.ended);
    EXPECT_EQ(host.exitCode, 0u);

    const ChildReport found = DecodeReport(FileBytes(report.path()));
    EXPECT_EQ(found.consoleAllocated, c.expectAllocated);
    EXPECT_TRUE(found.outputIsConsole);
    EXPECT_TRUE(RowsHoldBothLines(found.screenRows)) << "the console's rows:\n" << Describe(found.screenRows);
}

const ConsoleCase consoleCases[] = {
    // A console without a window: under Wine it works without a display.
    {"AttachesToTheParentsConsole", CREATE_NO_WINDOW, false, false},
    {"CreatesAConsoleOfItsOwn", DETACHED_PROCESS, true, true},
};

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleLineOnAConsole, testing::ValuesIn(consoleCases),
                         [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Runs the crash reporter on real and made-up faults and compares its output with values obtained
 * separately from Windows, such as loaded image headers, version resources, the registry and file
 * times. The fixture puts known start values into the reporter's global state for the length of a
 * test; the plain tests run without them. Report text is split into lines first, then compared
 * exactly, or by pattern where the clock, addresses or the dump's name vary. Report objects own
 * their text and dump file, so a failed assertion that leaves a test early still cleans up.
 */
#include "crash/crash_report_win.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "crash/crash_report_rig_win.h"

namespace {

// The Windows test binaries carry the program's own version resource.
constexpr uint64_t ProgramVersion = 0x000100070008006Bull;  // 1.7.8.107
// The third field of SYSTEMTIME is the weekday, so 6 is Saturday and the day of the month is 7.
const SYSTEMTIME ProgramStart = {2014, 6, 6, 7, 5, 42, 49, 0};

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// The year comes first and the fields have fixed widths, so comparing two such texts as strings
// orders them by time. The range check on LogDateTime relies on this.
std::wstring DateTimeText(const CrashDateTime& t) {
    wchar_t text[32];
    swprintf(text, 32, L"%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

std::wstring DateTimeText(const SYSTEMTIME& t) {
    return DateTimeText(CrashDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

// Seconds since 1601 of a local calendar time, for comparing two of them.
int64_t Seconds(const SYSTEMTIME& t) {
    // FILETIME counts units of 100 nanoseconds, hence the division by 10,000,000. A calendar time
    // that Windows rejects gives 0. No time zone is applied, so both times being compared must be
    // local.
    FILETIME file;
    if (!SystemTimeToFileTime(&t, &file)) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime) / 10000000);
}

// The weekday and milliseconds stay zero; the conversion to a file time ignores the weekday.
SYSTEMTIME ToSystemTime(const CrashDateTime& t) {
    SYSTEMTIME s = {};
    s.wYear = static_cast<WORD>(t.year);
    s.wMonth = static_cast<WORD>(t.month);
    s.wDay = static_cast<WORD>(t.day);
    s.wHour = static_cast<WORD>(t.hour);
    s.wMinute = static_cast<WORD>(t.minute);
    s.wSecond = static_cast<WORD>(t.second);
    return s;
}

// The local time at which a file was last written: the linker writes the executable
// right after it stamps the header.
SYSTEMTIME LastWriteLocalTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    SYSTEMTIME utc = {}, local = {};
    // File times are in UTC, and the zone conversion takes calendar fields, hence the two steps.
    // The null argument selects the current time zone.
    FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    return local;
}

// File version and the first translation's names, read through the wide version calls.
struct VersionResource {
    uint64_t version = 0;
    std::wstring description;
    std::wstring product;
};

// Returns as much as could be read: without a version resource a zero version and empty names,
// without a translation table the version alone.
VersionResource ReadWithWideCalls(const std::wstring& path) {
    VersionResource result;
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0) return result;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return result;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        result.version = static_cast<uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
    }
    WORD* translation = nullptr;
    // One translation entry is two 16-bit words, language and then code page, so fewer than 4
    // bytes hold no complete entry.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        return result;
    }
    const auto name = [&](const wchar_t* field) {
        wchar_t key[64];
        // The names are filed under language and code page in hexadecimal: 0x0409 and 0x04B0 would
        // give the key part 040904b0.
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], field);
        wchar_t* text = nullptr;
        // The text found lies inside block, which dies with this function, so it is returned as a
        // string of its own.
        return VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&text), &length) && text ? std::wstring(text)
                                                                                                   : std::wstring();
    };
    result.description = name(L"FileDescription");
    result.product = name(L"ProductName");
    return result;
}

// The shift binds tighter than the mask, so each part is moved down first and then cut to 16 bits.
std::wstring VersionText(uint64_t v) {
    return std::to_wstring(v >> 48) + L"." + std::to_wstring(v >> 32 & 0xFFFF) + L"." +
           std::to_wstring(v >> 16 & 0xFFFF) + L"." + std::to_wstring(v & 0xFFFF);
}

// The prefix, 16 digits and terminator take 19 of the 24 units.
std::wstring Hex16(uint64_t value) {
    wchar_t text[24];
    swprintf(text, 24, L"0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

uint64_t Address(HMODULE module) { return reinterpret_cast<uintptr_t>(module); }

// Reads the headers of the image as it is mapped in this process. e_lfanew is the offset from the
// base to the PE headers, and SizeOfImage covers the whole mapped range, so base plus size is the
// end address the module list should show.
uint32_t ImageSize(HMODULE module) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew)->OptionalHeader.SizeOfImage;
}

// The module list's line for `module`, or empty when there is none.
std::wstring ModuleListLine(const std::vector<std::wstring>& lines, HMODULE module) {
    // The colon before and the dash after pin the match to a start address. The bare number could
    // also be the end address of the module mapped just below.
    const std::wstring addresses = L": " + Hex16(Address(module)) + L"-";
    for (const std::wstring& line : lines) {
        if (line.find(addresses) != std::wstring::npos) return line;
    }
    return L"";
}

// Exists for its address, which is certain to lie inside the test executable.
void NoOperation() {}

class CrashReportTest : public ::testing::Test {
protected:
    // As a fixture member it is set before the test body runs and restored after the body's locals
    // are gone, so a test may change crashReporterStart freely.
    ReporterStartScope start_{ProgramStart};
};

TEST_F(CrashReportTest, ReportOfARealFaultHasEveryHeaderLineInOrder) {
    CapturedFault fault;
    ASSERT_TRUE(CatchRealFault(fault));
    // Counted before the report is built, so that the comparison at the end of the test shows
    // exactly one new dump file.
    const std::set<std::wstring> dumpsBefore = DumpFilesInTemp();
    OwnedReport owned;
    CrashReport& report = owned.report;
    SYSTEMTIME before;
    // The clock is read on both sides of the build. The report's own time must fall between the
    // two, whichever second the build happens to run in.
    GetLocalTime(&before);
    BuildCrashReport(report, &fault.pointers);
    SYSTEMTIME after;
    GetLocalTime(&after);

    const std::wstring temp = TempFolder();
    const std::wstring program = ProgramPath();
    const std::wstring logPath = temp + L"velmora_crash_tests.exe CrashLog.txt";
    EXPECT_EQ(report.exceptionPointers, &fault.pointers);
    EXPECT_STREQ(report.crashLogPath, logPath.c_str());
    EXPECT_STREQ(report.moduleName, "velmora_crash_tests.exe");

    const std::wstring text = owned.Text();
    // Guards the substr below, whose start would wrap around for a text of fewer than two units.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    // The terminator lies just past the counted length and is not part of textLength.
    EXPECT_EQ(report.text[text.size()], L'\0');
    const std::vector<std::wstring> lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 9u) << text;

    const std::wregex crashTime(L"LogDateTime: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)");
    std::wsmatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, crashTime)) << lines[0];
    EXPECT_GE(match[1].str(), DateTimeText(before));
    EXPECT_LE(match[1].str(), DateTimeText(after));
    EXPECT_EQ(lines[1], L"ProgStartTime: 2014-06-07 05:42:49");
    EXPECT_EQ(lines[2], L"LogFile: " + logPath);
    EXPECT_EQ(lines[3], L"ModName: " + program);

    const std::wregex versionLine(
        L"ModVer: 1\\.7\\.8\\.107,  ModDateTime: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)");
    ASSERT_TRUE(std::regex_match(lines[4], match, versionLine)) << lines[4];
    // The link time changes with each build, so it is checked against ModuleLinkTime, which has
    // tests of its own below.
    EXPECT_EQ(match[1].str(), DateTimeText(ModuleLinkTime(GetModuleHandleW(nullptr))));

    EXPECT_EQ(lines[5], L"ProcessID: " + std::to_wstring(GetCurrentProcessId()) + L",  ThreadID: " +
                            std::to_wstring(GetCurrentThreadId()));
    EXPECT_TRUE(std::regex_match(lines[6], std::wregex(L"MemoryAvail: p=\\d+MB pf=\\d+MB v=\\d+MB ev=\\d+MB")))
        << lines[6];
    EXPECT_TRUE(std::regex_match(lines[7], std::wregex(L"WinVer: \\d+\\.\\d+ \\(b\\d+\\)(| \\S.*\\S|\\S),  IEVer: .*")))
        << lines[7];

    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test. The prefix has 9 characters, which the next substr drops.
    ASSERT_EQ(lines[8].rfind(L"DmpFile: ", 0), 0u) << lines[8];
    const std::wstring dumpPath = lines[8].substr(9);
    EXPECT_STREQ(report.dumpPath, dumpPath.c_str());
    EXPECT_EQ(dumpPath.rfind(temp + L"dmp", 0), 0u) << dumpPath;
    EXPECT_EQ(dumpPath.substr(dumpPath.size() - 4), L".tmp");
    // Minidump files begin with the signature MDMP, so this tells a written dump from an empty
    // temporary file.
    EXPECT_EQ(ReadFileBytes(dumpPath).substr(0, 4), "MDMP");
    EXPECT_EQ(DumpFilesInTemp().size(), dumpsBefore.size() + 1);
}

// Without an exception (pointers null) the report still has all its lines and a plain
// process dump; the system version line shows what the system itself reports.
TEST_F(CrashReportTest, ReportWithoutExceptionHasEveryLine) {
    OSVERSIONINFOW info = {};
    // GetVersionExW fails unless the structure's size is filled in beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    std::wstring servicePack = info.szCSDVersion;
    // A text of blanks alone is emptied here, because the search gives npos. The next line then
    // finds npos again, and npos + 1 wraps to 0, which erases nothing from an empty string.
    servicePack.erase(0, servicePack.find_first_not_of(L" \t\r\n"));
    servicePack.erase(servicePack.find_last_not_of(L" \t\r\n") + 1);
    // The browser's version as the registry holds it, trimmed; empty when there is none.
    wchar_t browser[64] = {};
    DWORD size = sizeof browser;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version", RRF_RT_REG_SZ, nullptr,
                 browser, &size);
    std::wstring browserText = browser;
    browserText.erase(0, browserText.find_first_not_of(L" \t\r\n"));
    browserText.erase(browserText.find_last_not_of(L" \t\r\n") + 1);

    OwnedReport owned;
    // Filled with letters and no terminator, so the empty name expected below must have been
    // written by the report and cannot be left over.
    memset(owned.report.moduleName, 'x', sizeof owned.report.moduleName);
    BuildCrashReport(owned.report, nullptr);
    EXPECT_EQ(owned.report.exceptionPointers, nullptr);
    EXPECT_STREQ(owned.report.moduleName, "");
    const std::vector<std::wstring> lines = SplitLines(owned.Text());
    ASSERT_EQ(lines.size(), 9u) << owned.Text();
    const std::wstring expected = L"WinVer: " + std::to_wstring(info.dwMajorVersion) + L"." +
                                  std::to_wstring(info.dwMinorVersion) + L" (b" + std::to_wstring(info.dwBuildNumber) +
                                  L")" + (servicePack.empty() ? L"" : L" " + servicePack) + L",  IEVer: " + browserText;
    EXPECT_EQ(lines[7], expected);
    EXPECT_EQ(lines[8], L"DmpFile: " + std::wstring(owned.report.dumpPath));
    EXPECT_EQ(ReadFileBytes(owned.report.dumpPath).substr(0, 4), "MDMP");
}

TEST_F(CrashReportTest, ModuleNameIsTheFileNameOfTheModuleHoldingTheFaultAddress) {
    // Committed memory that no loaded image covers: a valid address for which no module can be
    // named.
    void* nowhere = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(nowhere, nullptr);
    std::wstring systemLibrary(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the length without the terminator. Resizing to it drops the zero
    // units that would otherwise end up in the file name.
    systemLibrary.resize(GetModuleFileNameW(GetModuleHandleW(L"kernel32"), systemLibrary.data(), MAX_PATH));
    const std::wstring systemName = FileNameOf(systemLibrary);
    CapturedFault inProgram, inSystem, inNoModule, atZero;
    MakeAccessViolation(inProgram, reinterpret_cast<void*>(&NoOperation));
    MakeAccessViolation(inSystem,
                        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "GetTickCount")));
    MakeAccessViolation(inNoModule, nowhere);
    MakeAccessViolation(atZero, nullptr);
    // The pointers exist but the record is null, so testing the outer pointer alone would not be
    // enough.
    EXCEPTION_POINTERS noRecord = {nullptr, &atZero.context};

    struct Case {
        const char* what;
        EXCEPTION_POINTERS* pointers;
        std::string moduleName;
    };
    const Case cases[] = {
        {"in the program", &inProgram.pointers, "velmora_crash_tests.exe"},
        {"in a system library", &inSystem.pointers, std::string(systemName.begin(), systemName.end())},
        {"in memory of no module", &inNoModule.pointers, ""},
        {"at address 0", &atZero.pointers, ""},
        {"without an exception record", &noRecord, ""},
        {"without exception pointers", nullptr, ""},
    };
    for (const Case& c : cases) {
        CrashReport report = {};
        report.exceptionPointers = c.pointers;
        // The fill makes sure that an expected empty name comes from NameFaultingModule and not
        // from the zeroed report.
        memset(report.moduleName, 'x', sizeof report.moduleName);
        NameFaultingModule(report);
        EXPECT_EQ(std::string(report.moduleName), c.moduleName) << c.what;
    }
    VirtualFree(nowhere, 0, MEM_RELEASE);
}

TEST_F(CrashReportTest, ModuleListHasALinePerModuleInTheListFormat) {
    OwnedReport owned;
    AppendModuleList(owned.report);
    const std::vector<std::wstring> lines = SplitLines(owned.Text());
    // The header and at least two modules, since a running program has system libraries loaded
    // beside its own image.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], L"ModuleList:");
    // The name may hold neither a colon nor a backslash, so a full path fails. The two names at
    // the end may be empty, but the space between them must stay.
    const std::wregex moduleLine(
        L"\\t[^:\\\\]+: 0x[0-9a-f]{16}-0x[0-9a-f]{16} \\d+\\.\\d+\\.\\d+\\.\\d+ "
        L"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d .* .*");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], moduleLine)) << lines[i];

    const HMODULE program = GetModuleHandleW(nullptr);
    const uint64_t programBase = Address(program);
    const std::wstring programLine = ModuleListLine(lines, program);
    const std::wstring expectedStart = L"\tvelmora_crash_tests.exe: " + Hex16(programBase) + L"-" +
                                       Hex16(programBase + ImageSize(program)) + L" 1.7.8.107 ";
    EXPECT_EQ(programLine.substr(0, expectedStart.size()), expectedStart) << programLine;
    // The tail has 35 characters: a space, the 7 of the product name, a space and the 26 of the
    // description.
    EXPECT_EQ(programLine.substr(programLine.size() - 35), L" Velmora Velmora drive-speed tester") << programLine;
}

TEST_F(CrashReportTest, ModuleListLineOfASystemLibraryCarriesItsVersionAndNames) {
    for (const wchar_t* name : {L"kernel32", L"ntdll"}) {
        const HMODULE module = GetModuleHandleW(name);
        ASSERT_NE(module, nullptr) << name;
        std::wstring path(MAX_PATH, L'\0');
        path.resize(GetModuleFileNameW(module, path.data(), MAX_PATH));
        const VersionResource resource = ReadWithWideCalls(path);
        const uint64_t base = Address(module);

        OwnedReport owned;
        AppendModuleList(owned.report);
        const std::wstring line = ModuleListLine(SplitLines(owned.Text()), module);
        // Case is ignored because the module list and GetModuleFileNameW may spell the same file
        // name differently.
        const std::wregex expected(L"\\t(?:" + FileNameOf(path) + L"): " + Hex16(base) + L"-" +
                                       Hex16(base + ImageSize(module)) + L" " + VersionText(resource.version) +
                                       L" \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ",
                                   std::regex::icase);
        std::wsmatch match;
        // The pattern stops after the date, and position 0 ties it to the start of the line. The
        // names are compared as plain text below, because they may contain characters with a
        // meaning in a pattern.
        EXPECT_TRUE(std::regex_search(line, match, expected) && match.position(0) == 0) << line;
        // The 1 is the space between product and description.
        EXPECT_EQ(line.substr(line.size() - resource.product.size() - resource.description.size() - 1),
                  resource.product + L" " + resource.description)
            << line;
    }
}

// Wine's own kernelbase.dll, sechost.dll and win32u.dll, for instance, carry no version.
TEST_F(CrashReportTest, ModuleWithoutVersionResourceShowsZeroVersionAndEmptyNames) {
    HMODULE unversioned = nullptr;
    std::wstring name;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    MODULEENTRY32W entry = {};
    // Module32FirstW fails unless dwSize is set.
    entry.dwSize = sizeof entry;
    // The loop's step runs once more after a match and overwrites entry before the condition ends
    // the loop. That is why the handle and name are copied out in the body.
    for (BOOL more = Module32FirstW(snapshot, &entry); more && !unversioned; more = Module32NextW(snapshot, &entry)) {
        DWORD unused = 0;
        if (GetFileVersionInfoSizeW(entry.szExePath, &unused) == 0) {
            unversioned = entry.hModule;
            name = entry.szModule;
        }
    }
    CloseHandle(snapshot);
    // Whether such a module is loaded depends on the system, so its absence skips the test and
    // does not fail it.
    if (!unversioned) GTEST_SKIP() << "every loaded module has a version resource";

    OwnedReport owned;
    AppendModuleList(owned.report);
    const std::wstring line = ModuleListLine(SplitLines(owned.Text()), unversioned);
    const uint64_t base = Address(unversioned);
    const std::wregex expected(L"\\t(?:" + name + L"): " + Hex16(base) + L"-" + Hex16(base + ImageSize(unversioned)) +
                                   L" 0\\.0\\.0\\.0 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ",
                               std::regex::icase);
    // The pattern ends in two spaces, the separators before the empty product and before the empty
    // description.
    EXPECT_TRUE(std::regex_match(line, expected)) << line;
    // The line ending follows directly, so the trailing spaces are really in the text and the line
    // was not cut.
    EXPECT_NE(owned.Text().find(line + L"\r\n"), std::wstring::npos);
}

TEST_F(CrashReportTest, ModuleListWithoutToolhelpIsItsHeaderAlone) {
    // One absent entry point out of the three is enough to leave out the modules. The fixture puts
    // the pointer back.
    crashReporterStart.toolhelpEntryPoints.moduleNext = nullptr;
    OwnedReport owned;
    // Text already in the report shows that the list is appended and replaces nothing.
    AppendCrashText(owned.report, L"before\r\n");
    AppendModuleList(owned.report);
    EXPECT_EQ(owned.Text(), L"before\r\nModuleList:\r\n");
}

TEST(ReadVersionInfo, GivesFileVersionAndNamesOfTheFirstTranslation) {
    wchar_t description[256];
    wchar_t product[256];
    const uint64_t version = ReadVersionInfo(ProgramPath().c_str(), description, 256, product, 256);
    EXPECT_EQ(version, ProgramVersion);
    EXPECT_STREQ(description, L"Velmora drive-speed tester");
    EXPECT_STREQ(product, L"Velmora");
}

TEST(ReadVersionInfo, FileWithoutVersionGivesZeroAndEmptyNames) {
    const std::wstring path = TempFolder() + L"velmora-no-version-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "plain text", 10, &written, nullptr);
    CloseHandle(file);

    // Three inputs without a version: a file that is no executable image, a file that does not
    // exist and an empty path.
    for (const std::wstring& p : {path, TempFolder() + L"velmora-no-such-file.dll", std::wstring()}) {
        wchar_t description[256];
        wchar_t product[256];
        wmemset(description, L'x', 256);
        wmemset(product, L'x', 256);
        EXPECT_EQ(ReadVersionInfo(p.c_str(), description, 256, product, 256), 0u);
        EXPECT_STREQ(description, L"") << p;
        EXPECT_STREQ(product, L"") << p;
    }
    DeleteFileW(path.c_str());
}

TEST(ReadVersionInfo, NameThatDoesNotFitReadsEmpty) {
    // Eight units hold the 7 letters of the product name and its terminator exactly, while the
    // description is far too long. A name that does not fit is left empty, not cut, and affects
    // neither the other name nor the version.
    wchar_t description[8];
    wchar_t product[8];
    wmemset(description, L'x', 8);
    EXPECT_EQ(ReadVersionInfo(ProgramPath().c_str(), description, 8, product, 8), ProgramVersion);
    EXPECT_STREQ(description, L"");  // "Velmora drive-speed tester" needs 27 units
    EXPECT_STREQ(product, L"Velmora");
}

TEST(ReadVersionInfo, OnlyTheVersionWhenNoNameIsWanted) {
    // A null buffer with capacity 0 means the name is not wanted; the second call leaves out one
    // name and still gets the other.
    EXPECT_EQ(ReadVersionInfo(ProgramPath().c_str(), nullptr, 0, nullptr, 0), ProgramVersion);
    wchar_t product[64];
    EXPECT_EQ(ReadVersionInfo(ProgramPath().c_str(), nullptr, 0, product, 64), ProgramVersion);
    EXPECT_STREQ(product, L"Velmora");
}

TEST(ModuleLinkTime, IsTheHeaderStampInLocalTime) {
    // A made-up image: the DOS header's e_lfanew leads to a PE header whose stamp says
    // 2014-06-07 05:42:49 UTC.
    alignas(8) uint8_t image[0x200] = {};
    const int32_t peOffset = 0x100;
    // The image carries neither the DOS nor the PE signature, so this test passes only as long as
    // ModuleLinkTime reads the stamp without requiring them.
    memcpy(image + offsetof(IMAGE_DOS_HEADER, e_lfanew), &peOffset, sizeof peOffset);
    const uint32_t stamp = 1402119769;
    // The stamp sits 8 bytes into the PE headers, after the 4-byte signature and two 16-bit
    // fields, the machine and the number of sections.
    memcpy(image + peOffset + 8, &stamp, sizeof stamp);

    const SYSTEMTIME utc = {2014, 6, 6, 7, 5, 42, 49, 0};
    SYSTEMTIME local = {};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(DateTimeText(ModuleLinkTime(image)), DateTimeText(local));
}

TEST(ModuleLinkTime, OfThisProgramIsWhenItWasLinked) {
    const CrashDateTime linked = ModuleLinkTime(GetModuleHandleW(nullptr));
    // Both times are local, so the zone cancels out. The file is written after the stamp is taken,
    // so the difference is zero or negative, and ten minutes are allowed for a slow link.
    const int64_t difference = Seconds(ToSystemTime(linked)) - Seconds(LastWriteLocalTime(ProgramPath()));
    EXPECT_LE(difference, 0) << DateTimeText(linked);
    EXPECT_GE(difference, -600) << DateTimeText(linked);
}

TEST(ModuleLinkTime, HeaderThatCannotBeReadGivesTheZeroedRecord) {
    // Reserved but not committed, so even the first read from it faults.
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);
    // A DOS header whose e_lfanew points far past the end of its memory.
    auto* dos = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(dos, nullptr);
    const int32_t farAway = 0x40000000;
    memcpy(dos + offsetof(IMAGE_DOS_HEADER, e_lfanew), &farAway, sizeof farAway);

    for (const void* base :
         {static_cast<const void*>(nullptr), static_cast<const void*>(reserved), static_cast<const void*>(dos)}) {
        // The zeroed record counts years from 1900 and months from zero, but days from one, which
        // is why it prints month 01 and day 00.
        EXPECT_EQ(DateTimeText(ModuleLinkTime(base)), L"1900-01-00 00:00:00") << base;
    }
    VirtualFree(dos, 0, MEM_RELEASE);
    VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(AppendCrashText, GrowsTheTextInWholeStepsOf4096Bytes) {
    struct Step {
        size_t units;  // appended this step
        int32_t length;
        int32_t capacity;
    };
    // Each step appends `units` letters; the text plus its terminator decides the size.
    const Step steps[] = {
        {1, 2, 4096},        // first piece: one step
        {2046, 4094, 4096},  // text and terminator fill the block exactly
        {1, 4096, 8192},     // one more unit needs the next step
        {4095, 12286, 12288}, {1, 12288, 16384},
    };
    // Lengths are in bytes, two per unit. After 2047 units the text takes 4094 bytes and the
    // terminator 2, which fills 4096; one more unit needs 4098 and so a second step. The 4095
    // units then bring the length to 4096 + 8190 = 12286, again full with the terminator.
    OwnedReport owned;
    std::wstring expected;
    for (const Step& step : steps) {
        // The letter depends on the length so far, so a piece that is lost, repeated or put in the
        // wrong place changes the text.
        const std::wstring piece(step.units, static_cast<wchar_t>(L'a' + expected.size() % 26));
        AppendCrashText(owned.report, L"%s", piece.c_str());
        expected += piece;
        EXPECT_EQ(owned.report.textLength, step.length) << step.units;
        EXPECT_EQ(owned.report.textCapacity, step.capacity) << step.units;
    }
    EXPECT_EQ(owned.Text(), expected);
    EXPECT_EQ(owned.report.text[expected.size()], L'\0');
}

TEST(AppendCrashText, CutsAPieceAt4095Units) {
    OwnedReport owned;
    const std::wstring longPiece(5000, L'\x4E2D');
    // The opening bracket takes one of the 4095 units, so 4094 of the 5000 characters fit and the
    // closing bracket is lost. The cut is silent: what fits is kept and terminated.
    AppendCrashText(owned.report, L"[%s]", longPiece.c_str());
    EXPECT_EQ(owned.report.textLength, 4095 * 2);
    EXPECT_EQ(owned.Text(), L"[" + longPiece.substr(0, 4094));
    EXPECT_EQ(owned.report.text[4095], L'\0');
}

TEST(AppendCrashText, FormatsAsTheWideFormattingFunctions) {
    OwnedReport owned;
    // In the Windows wide functions %s takes wide text and %S narrow text. The value 4000000000
    // does not fit a signed 32-bit integer, so it tells %u from %i.
    AppendCrashText(owned.report, L"%s|%S|%i|%u|%02i|%04i|%08x\r\n", L"wide", "narrow", -7, 4000000000u, 5, 42,
                    0xBEEFu);
    EXPECT_EQ(owned.Text(), L"wide|narrow|-7|4000000000|05|0042|0000beef\r\n");
}

TEST(FormatCrashTime, IsDateAndTimeInTheCrashLogForm) {
    wchar_t out[64];
    wmemset(out, L'x', 64);
    FormatCrashTime(SYSTEMTIME{2014, 6, 6, 7, 5, 42, 49, 0}, out);
    EXPECT_STREQ(out, L"2014-06-07 05:42:49");
    // The 999 milliseconds are dropped, not rounded up, so the seconds stay at 09.
    FormatCrashTime(SYSTEMTIME{2001, 12, 1, 31, 23, 0, 9, 999}, out);
    EXPECT_STREQ(out, L"2001-12-31 23:00:09");
}

TEST(FormatNarrow, WritesAtMostCapacityLessOneAndAlwaysTerminates) {
    struct Case {
        size_t capacity;
        const char* text;
        int result;
    };
    // The full text has 11 characters and needs 12 bytes with its terminator. At 11 bytes the last
    // letter goes and the result is -1; at 1 byte there is room for the terminator alone.
    const Case cases[] = {
        {16, "dmp 42 00ff", 0},
        {12, "dmp 42 00ff", 0},  // exactly fills the buffer
        {11, "dmp 42 00f", -1},
        {1, "", -1},
    };
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(FormatNarrow(buffer, c.capacity, "%s %i %04x", "dmp", 42, 255), c.result) << c.capacity;
        EXPECT_STREQ(buffer, c.text) << c.capacity;
        // The first byte past the stated capacity must keep its fill. At 16 the capacity is the
        // whole buffer, so there is no such byte to look at.
        if (c.capacity < sizeof buffer) {
            EXPECT_EQ(buffer[c.capacity], 'x') << c.capacity;
        }
    }
}

}  // namespace

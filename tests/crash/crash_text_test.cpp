/*
 * Checks how the text of the crash log and its prompt is put together, from single numbers up to
 * whole lines and paths. Line writers append to a TextSink laid over the caller's buffer, which
 * tracks the length, keeps the text terminated and notes when something was cut. Render runs one
 * writer on a full-size buffer and returns the result, which the tables compare with the exact
 * text. Functions that fill a plain buffer are given non-zero memory, in many tests a heap block
 * of exactly the promised size, so that a lost terminator or a write too far shows.
 */
#include "crash/crash_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using Put = std::function<void(TextSink&)>;

// Each line is formatted into a scratch buffer of this many units by the report.
constexpr size_t LineUnits = 4096;

std::u16string Render(const Put& put) {
    // The non-zero fill gives the terminator check its value; in a zeroed buffer a writer that
    // forgot the terminator would pass.
    std::u16string buffer(LineUnits, u'\x5555');
    TextSink sink = MakeTextSink(buffer.data(), LineUnits);
    put(sink);
    EXPECT_FALSE(sink.cut);
    EXPECT_EQ(buffer[sink.length], 0) << "terminated";
    return buffer.substr(0, sink.length);
}

// A buffer in a heap block of exactly `units`, so that AddressSanitizer stops any write
// past its end.
std::unique_ptr<char16_t[]> ExactUnits(size_t units) {
    // Zero units are allowed: the block is then a valid pointer with nothing to write to, which
    // the cutting test uses for capacity 0.
    std::unique_ptr<char16_t[]> block(new char16_t[units]);
    for (size_t i = 0; i < units; ++i) block[i] = u'\x5555';
    return block;
}

std::unique_ptr<char[]> ExactBytes(size_t bytes) {
    std::unique_ptr<char[]> block(new char[bytes]);
    memset(block.get(), 0x55, bytes);
    return block;
}

// Right for ASCII alone. Where char is signed, a byte such as 0xE9 would widen to 0xFFE9 and not
// to 0x00E9.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

constexpr CrashDateTime Linked{2014, 6, 7, 5, 42, 49};
constexpr uint64_t Version1_7_8_107 = (uint64_t{1} << 48) | (uint64_t{7} << 32) | (uint64_t{8} << 16) | 107;

// The name becomes part of the test's name, so it must be unique in its table and consist of
// letters, digits or underscores.
struct LineCase {
    const char* name;
    Put put;
    std::u16string expected;
};

class CrashLogLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(CrashLogLineTest, ReadsExactly) { EXPECT_EQ(Render(GetParam().put), GetParam().expected); }

ModuleLine Module(std::string_view name, uint64_t base, uint64_t size, uint64_t version, CrashDateTime linkTime,
                  std::u16string_view product, std::u16string_view description) {
    return ModuleLine{name, base, size, version, linkTime, product, description};
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CrashLogLineTest,
    testing::Values(
        LineCase{"LogDateTime", [](TextSink& s) { PutTimeLine(s, u"LogDateTime", u"2014-06-07 05:42:49"); },
                 u"LogDateTime: 2014-06-07 05:42:49\r\n"},
        LineCase{"ProgStartTime", [](TextSink& s) { PutTimeLine(s, u"ProgStartTime", u"2014-06-07 05:40:01"); },
                 u"ProgStartTime: 2014-06-07 05:40:01\r\n"},
        LineCase{"LogFile", [](TextSink& s) { PutLogFileLine(s, u"C:\\Temp\\tool.exe CrashLog.txt"); },
                 u"LogFile: C:\\Temp\\tool.exe CrashLog.txt\r\n"},
        LineCase{"ModName", [](TextSink& s) { PutProgramNameLine(s, u"C:\\Apps\\\u6D4B\u901F\\tool.exe"); },
                 u"ModName: C:\\Apps\\\u6D4B\u901F\\tool.exe\r\n"},
        LineCase{"ModVer", [](TextSink& s) { PutProgramVersionLine(s, Version1_7_8_107, Linked); },
                 u"ModVer: 1.7.8.107,  ModDateTime: 2014-06-07 05:42:49\r\n"},
        // Each version part is a 16-bit number and prints without a sign.
        LineCase{"ModVerHighParts",
                 [](TextSink& s) { PutProgramVersionLine(s, 0xFFFF800000010000u, CrashDateTime{1999, 12, 31, 23, 59, 9}); },
                 u"ModVer: 65535.32768.1.0,  ModDateTime: 1999-12-31 23:59:09\r\n"},
        // An unreadable header leaves the run-time's calendar record zeroed.
        LineCase{"ModVerUnreadableHeader",
                 [](TextSink& s) { PutProgramVersionLine(s, 0, CalendarToCrashDateTime(std::tm{})); },
                 u"ModVer: 0.0.0.0,  ModDateTime: 1900-01-00 00:00:00\r\n"},
        LineCase{"ProcessID", [](TextSink& s) { PutProcessLine(s, 4294967295u, 0); },
                 u"ProcessID: 4294967295,  ThreadID: 0\r\n"},
        LineCase{"MemoryExtended",
                 [](TextSink& s) {
                     // The first figure is one byte short of 2049 MB and prints as 2048, since
                     // megabytes are rounded down. 2^47 bytes are 2^27 MB, which is 134217728, and
                     // 1048575 bytes are still 0 MB.
                     PutMemoryLine(s, MemoryFigures{true, (uint64_t{2} << 30) + 1048575, 0, uint64_t{1} << 47,
                                                    1048575});
                 },
                 u"MemoryAvail: p=2048MB pf=0MB v=134217728MB ev=0MB\r\n"},
        LineCase{"MemoryThreeFigures",
                 [](TextSink& s) { PutMemoryLine(s, MemoryFigures{false, 512u << 20, 3u << 20, 2047u << 20, 99}); },
                 u"MemoryAvail: p=512MB pf=3MB v=2047MB\r\n"},
        // The figures are signed 32-bit megabyte counts: 2^31 MB reads negative, 2^32 MB as 0.
        LineCase{"MemoryBeyond32Bits",
                 [](TextSink& s) {
                     // 2^51 bytes are 2^31 MB, one more than a signed 32-bit number can hold, so
                     // it prints as the lowest one. 2^52 bytes are 2^32 MB, whose low 32 bits are
                     // 0, and the 5 MB added to the third figure are what is left of it.
                     PutMemoryLine(s, MemoryFigures{true, uint64_t{1} << 51, uint64_t{1} << 52,
                                                    (uint64_t{1} << 52) + (uint64_t{5} << 20), 0});
                 },
                 u"MemoryAvail: p=-2147483648MB pf=0MB v=5MB ev=0MB\r\n"},
        LineCase{"WinVer",
                 [](TextSink& s) { PutWindowsVersionLine(s, "6.1 (b7601) Service Pack 1", "9.11.9600.18125"); },
                 u"WinVer: 6.1 (b7601) Service Pack 1,  IEVer: 9.11.9600.18125\r\n"},
        LineCase{"WinVerEmpty", [](TextSink& s) { PutWindowsVersionLine(s, "", ""); }, u"WinVer: ,  IEVer: \r\n"},
        // Narrow bytes widen to the same code point.
        LineCase{"WinVerHighBytes", [](TextSink& s) { PutWindowsVersionLine(s, "6.1 \xE9\xFF", "\x80"); },
                 u"WinVer: 6.1 \u00E9\u00FF,  IEVer: \u0080\r\n"},
        LineCase{"DmpFile", [](TextSink& s) { PutDumpFileLine(s, u"C:\\Temp\\dmp1A2B.tmp"); },
                 u"DmpFile: C:\\Temp\\dmp1A2B.tmp\r\n"},
        LineCase{"ModuleList", [](TextSink& s) { PutModuleListHeader(s); }, u"ModuleList:\r\n"},
        LineCase{"Module",
                 [](TextSink& s) {
                     // The second address is base plus size, the first byte after the module:
                     // 0x00400000 + 0x0002A000 = 0x0042A000.
                     PutModuleLine(s, Module("tool.exe", 0x00400000, 0x0002A000, Version1_7_8_107, Linked,
                                             u"Velmora\u00AE", u"Drive speed tester"));
                 },
                 u"\ttool.exe: 0x0000000000400000-0x000000000042a000 1.7.8.107 2014-06-07 05:42:49 Velmora\u00AE "
                 u"Drive speed tester\r\n"},
        // Without a version resource: 0.0.0.0 and two empty names, so the line ends in two spaces.
        LineCase{"ModuleWithoutVersion",
                 [](TextSink& s) { PutModuleLine(s, Module("plain.dll", 0x10000000, 0x1000, 0, {}, u"", u"")); },
                 u"\tplain.dll: 0x0000000010000000-0x0000000010001000 0.0.0.0 0000-00-00 00:00:00  \r\n"},
        // A 64-bit process maps its modules above 4 GiB: start and end keep every bit.
        LineCase{"ModuleAbove4GiB",
                 [](TextSink& s) {
                     // The sum carries within the low half, from 0xABCD0000 to 0xABEC5000, while
                     // the high half 0x00007FFB must come through unchanged.
                     PutModuleLine(s, Module("ntdll.dll", 0x00007FFBABCD0000u, 0x001F5000, 0, Linked, u"P", u"D"));
                 },
                 u"\tntdll.dll: 0x00007ffbabcd0000-0x00007ffbabec5000 0.0.0.0 2014-06-07 05:42:49 P D\r\n"},
        LineCase{"ModuleEndCrosses4GiB",
                 [](TextSink& s) {
                     // The base fits in 32 bits but the end does not: 0xFFFFF000 + 0x2000 is
                     // 0x100001000. Added in 32 bits it would come out as 0x00001000, below the
                     // start.
                     PutModuleLine(s, Module("edge.dll", 0xFFFFF000u, 0x2000, 0, Linked, u"P", u"D"));
                 },
                 u"\tedge.dll: 0x00000000fffff000-0x0000000100001000 0.0.0.0 2014-06-07 05:42:49 P D\r\n"},
        LineCase{"ModuleProgramAbove4GiB",
                 [](TextSink& s) {
                     PutModuleLine(s, Module("velmora.exe", 0x0000000140000000u, 0x0004B000, Version1_7_8_107,
                                             Linked, u"Velmora", u"Drive speed tester"));
                 },
                 u"\tvelmora.exe: 0x0000000140000000-0x000000014004b000 1.7.8.107 2014-06-07 05:42:49 Velmora "
                 u"Drive speed tester\r\n"},
        LineCase{"ModuleHighestAddresses",
                 [](TextSink& s) {
                     // The end is the highest 64-bit value; a size one larger would wrap to 0.
                     PutModuleLine(s, Module("top.dll", 0xFFFFFFFFFFFF0000u, 0xFFFF, 0, Linked, u"", u""));
                 },
                 u"\ttop.dll: 0xffffffffffff0000-0xffffffffffffffff 0.0.0.0 2014-06-07 05:42:49  \r\n"},
        LineCase{"ModuleNarrowName",
                 [](TextSink& s) { PutModuleLine(s, Module("caf\xE9.dll", 0, 0, 0, Linked, u"", u"")); },
                 u"\tcaf\u00E9.dll: 0x0000000000000000-0x0000000000000000 0.0.0.0 2014-06-07 05:42:49  \r\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(CrashLogNumbers, PrintAsTheWideFormattingDoes) {
    struct Case {
        Put put;
        std::u16string expected;
    };
    // INT32_MIN is here because its magnitude, 2147483648, does not fit an int32_t, so it cannot
    // simply be negated and printed. Zero is here because a loop that divides until nothing is
    // left would print no digit for it.
    const Case cases[] = {
        {[](TextSink& s) { PutSigned(s, 0); }, u"0"},
        {[](TextSink& s) { PutSigned(s, -1); }, u"-1"},
        {[](TextSink& s) { PutSigned(s, INT32_MAX); }, u"2147483647"},
        {[](TextSink& s) { PutSigned(s, INT32_MIN); }, u"-2147483648"},
        {[](TextSink& s) { PutUnsigned(s, UINT32_MAX); }, u"4294967295"},
        {[](TextSink& s) { PutZeroPadded(s, 0, 4); }, u"0000"},
        {[](TextSink& s) { PutZeroPadded(s, 7, 2); }, u"07"},
        {[](TextSink& s) { PutZeroPadded(s, 12345, 4); }, u"12345"},  // wider than the field: not cut
        {[](TextSink& s) { PutZeroPadded(s, -5, 2); }, u"-5"},        // the sign counts towards the width
        {[](TextSink& s) { PutZeroPadded(s, -5, 4); }, u"-005"},
        {[](TextSink& s) { PutHex8(s, 0); }, u"00000000"},
        {[](TextSink& s) { PutHex8(s, 0xDEADBEEF); }, u"deadbeef"},
        {[](TextSink& s) { PutHex8(s, 0x1A); }, u"0000001a"},
        {[](TextSink& s) { PutHex16(s, 0); }, u"0000000000000000"},
        {[](TextSink& s) { PutHex16(s, 0x00007FFBABCD0000u); }, u"00007ffbabcd0000"},
        {[](TextSink& s) { PutHex16(s, UINT64_MAX); }, u"ffffffffffffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(c.put), c.expected);
}

TEST(CalendarToCrashDateTime, CountsYearsFrom1900AndMonthsFromZero) {
    std::tm calendar{};
    // 1900 + 114 gives 2014, and month 5 counted from zero is June. The day already counts from
    // one, so it is taken as it is, like the time fields.
    calendar.tm_year = 114;
    calendar.tm_mon = 5;
    calendar.tm_mday = 7;
    calendar.tm_hour = 5;
    calendar.tm_min = 42;
    calendar.tm_sec = 49;
    const CrashDateTime time = CalendarToCrashDateTime(calendar);
    EXPECT_EQ(time.year, 2014);
    EXPECT_EQ(time.month, 6);
    EXPECT_EQ(time.day, 7);
    EXPECT_EQ(time.hour, 5);
    EXPECT_EQ(time.minute, 42);
    EXPECT_EQ(time.second, 49);
}

// A line that does not fit keeps what fits, stays terminated and writes nothing past the
// buffer, at every capacity; each piece of the line may be the one that is cut.
TEST(TextSink, CutsAtEveryCapacityWithoutWritingPastTheEnd) {
    const std::string longNarrow(150, 'n');  // widened in several steps
    const Put lines[] = {
        [](TextSink& s) {
            PutModuleLine(s, Module("tool.exe", 0x7FF612340000u, 0x2A000, Version1_7_8_107, Linked, u"Product",
                                    u"Description"));
        },
        [&](TextSink& s) { PutWindowsVersionLine(s, longNarrow, "11.0"); },
        [](TextSink& s) { PutMemoryLine(s, MemoryFigures{true, 1u << 30, 2u << 30, 3u << 30, 4u << 30}); },
    };
    for (const Put& line : lines) {
        // The uncut line is the reference. The capacities run to two past its length because the
        // terminator needs one unit: length + 1 is the first capacity at which nothing is lost, so
        // both sides of that border are tried.
        const std::u16string full = Render(line);
        for (size_t capacity = 0; capacity <= full.size() + 2; ++capacity) {
            SCOPED_TRACE(capacity);
            std::unique_ptr<char16_t[]> buffer = ExactUnits(capacity);
            TextSink sink = MakeTextSink(buffer.get(), capacity);
            line(sink);
            // Capacity 0 is handled apart because capacity - 1 would wrap to a huge number. For a
            // line of 10 units, capacity 10 keeps 9 and reports a cut, while 11 keeps all 10.
            const size_t kept = capacity == 0 ? 0 : std::min(full.size(), capacity - 1);
            EXPECT_EQ(sink.length, kept);
            EXPECT_EQ(sink.cut, full.size() > kept);
            // At capacity 0 there is no unit to hold a terminator, so the buffer must not be read.
            if (capacity > 0) {
                EXPECT_EQ(std::u16string(buffer.get(), kept), full.substr(0, kept));
                EXPECT_EQ(buffer[kept], 0);
            }
        }
    }
}

TEST(TextSink, AppendsAfterWhatIsAlreadyThere) {
    std::unique_ptr<char16_t[]> buffer = ExactUnits(64);
    TextSink sink = MakeTextSink(buffer.get(), 64);
    PutModuleListHeader(sink);
    // The second writer starts at sink.length, on top of the terminator left by the first. Had
    // that terminator stayed, the comparison below would end after the header line.
    PutProcessLine(sink, 12, 34);
    EXPECT_EQ(std::u16string(buffer.get()), u"ModuleList:\r\nProcessID: 12,  ThreadID: 34\r\n");
}

struct PathCase {
    const char* name;
    std::optional<std::u16string> tempFolder;  // none: the system gave no temporary folder
    std::u16string programPath;
    std::u16string expected;
};

class CrashLogPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(CrashLogPathTest, NamesTheLogAfterTheProgram) {
    const PathCase& c = GetParam();
    // The block has exactly the promised CrashLogPathUnits, so a long folder or program path that
    // is not cut in time runs past its end.
    std::unique_ptr<char16_t[]> out = ExactUnits(CrashLogPathUnits);
    // A null folder means there is no temporary one; the log is then named from the full program
    // path and lands beside the program.
    MakeCrashLogPath(out.get(), c.tempFolder ? c.tempFolder->c_str() : nullptr, c.programPath);
    EXPECT_EQ(std::u16string(out.get()), c.expected);
}

// With 250 units used by the folder, 9 are left before the cut at 259: the 8 of "tool.exe" and the
// space after it.
const std::u16string LongFolder = u"C:\\" + std::u16string(246, u'f') + u"\\";  // 250 units
// The path has 312 units and exceeds the limit by itself, so nothing of the suffix is left in the
// expected text.
const std::u16string LongProgram = u"C:\\" + std::u16string(300, u'p') + u"\\tool.exe";

INSTANTIATE_TEST_SUITE_P(
    Paths, CrashLogPathTest,
    testing::Values(PathCase{"InTheTempFolder", u"C:\\Temp\\", u"C:\\Apps\\tool.exe", u"C:\\Temp\\tool.exe CrashLog.txt"},
                    PathCase{"BesideTheProgramWithoutATempFolder", std::nullopt, u"C:\\Apps\\tool.exe",
                             u"C:\\Apps\\tool.exe CrashLog.txt"},
                    PathCase{"ProgramPathWithoutAFolder", u"C:\\Temp\\", u"tool.exe", u"C:\\Temp\\tool.exe CrashLog.txt"},
                    PathCase{"ProgramPathWithoutAName", u"C:\\Temp\\", u"C:\\Apps\\", u"C:\\Temp\\ CrashLog.txt"},
                    PathCase{"ChineseName", u"C:\\Temp\\", u"D:\\\u6D4B\u901F\\\u6D4B\u901F.exe",
                             u"C:\\Temp\\\u6D4B\u901F.exe CrashLog.txt"},
                    // Cut at 259 units in the middle of " CrashLog.txt".
                    PathCase{"LongTempFolder", LongFolder, u"C:\\Apps\\tool.exe",
                             (LongFolder + u"tool.exe CrashLog.txt").substr(0, 259)},
                    PathCase{"LongProgramPathWithoutATempFolder", std::nullopt, LongProgram, LongProgram.substr(0, 259)},
                    PathCase{"TempFolderAloneTooLong", LongFolder + LongFolder, u"C:\\tool.exe",
                             (LongFolder + LongFolder).substr(0, 259)}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

TEST(AssembleCrashTime, JoinsTheTrimmedDateAndTime) {
    // 62 units and the separating space make 63, so the time is dropped entirely. The date of 70
    // units is itself cut to 63 and loses the space as well.
    const std::u16string date62(62, u'd');
    const std::u16string date70(70, u'd');
    struct Case {
        std::u16string date;
        std::u16string time;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"2014-06-07", u"05:42:49", u"2014-06-07 05:42:49"},
        {u" 2014-06-07\r\n", u"\t05:42:49 ", u"2014-06-07 05:42:49"},
        {u"2014-06-07", u"", u"2014-06-07 "},    // no time: the date keeps its space
        {u"2014-06-07", u" \t", u"2014-06-07 "},  // a blank time counts as none
        {u"", u"", u" "},
        {date62, u"05:42:49", date62 + u" "},    // the space fills the 63 units
        {date70, u"05:42:49", date70.substr(0, 63)},
    };
    for (const Case& c : cases) {
        // The 63 units expected from the long dates and their terminator must fit in these
        // CrashTimeUnits.
        std::unique_ptr<char16_t[]> out = ExactUnits(CrashTimeUnits);
        AssembleCrashTime(out.get(), c.date, c.time);
        EXPECT_EQ(std::u16string(out.get()), c.expected);
    }
}

TEST(TrimWhitespace, RemovesSpacesTabsAndLineEndsAtBothEnds) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Both overloads, wide and narrow, run through this one table, so a change to the set of
    // trimmed characters has to be made in both.
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {" \t\r\nService Pack 1 \r\n\t", "Service Pack 1"},
        {"a \t b", "a \t b"},  // inside stays
        {"   ", ""},
        {"\n", ""},
        {"x ", "x"},
        {" x", "x"},
        {"\vx\f", "\vx\f"},  // only the four characters count
    };
    for (const Case& c : cases) {
        const size_t units = c.text.size() + 1;
        // The trimming works in place. With an exact block, a text made up of blanks would show a
        // scan that runs past the end.
        std::unique_ptr<char16_t[]> wide = ExactUnits(units);
        const std::u16string widened = Widen(c.text);
        // Copying units rather than the text's size takes the terminator along, which the wide
        // buffer does not have by itself.
        std::copy(widened.c_str(), widened.c_str() + units, wide.get());
        TrimWhitespace(wide.get());
        EXPECT_EQ(std::u16string(wide.get()), Widen(c.expected));

        std::unique_ptr<char[]> narrow = ExactBytes(units);
        memcpy(narrow.get(), c.text.c_str(), units);
        TrimWhitespace(narrow.get());
        EXPECT_EQ(std::string(narrow.get()), c.expected);
    }
}

TEST(FormatSystemVersion, PrintsVersionBuildAndTrimmedServicePack) {
    struct Case {
        uint32_t platform, major, minor, build;
        const char* servicePack;
        std::string expected;
    };
    // For platform 2 the version comes from the major and minor arguments. For platform 1 it is
    // taken from the build number: 0x040A08AE has the bytes 4 and 10 on top and 0x08AE = 2222
    // below, and the 99s show that the arguments are ignored.
    const Case cases[] = {
        {2, 6, 1, 7601, "Service Pack 1", "6.1 (b7601) Service Pack 1"},
        {2, 5, 1, 2600, "  Service Pack 3 \r\n", "5.1 (b2600) Service Pack 3"},
        {2, 6, 2, 9200, "", "6.2 (b9200)"},
        {2, 10, 0, 19045, " \t ", "10.0 (b19045)"},
        {2, 6, 1, 7600, nullptr, "6.1 (b7600)"},
        // The older family: version and build come from the build number's fields.
        {1, 99, 99, 0x040A08AE, " A ", "4.10 (b2222) A"},
        {1, 4, 0, 0x04000000 | 950, "", "4.0 (b950)"},
    };
    for (const Case& c : cases) {
        char out[128];
        // Non-zero fill, so that the text read back ends where the function put a terminator.
        memset(out, 0x55, sizeof(out));
        FormatSystemVersion(out, sizeof(out), c.platform, c.major, c.minor, c.build, c.servicePack);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(FormatSystemVersion, CutsAtItsCapacity) {
    // Eight bytes hold 7 characters and the terminator, so the cut falls inside the build number.
    // The text is not shortened to a sensible place, only to one that fits.
    std::unique_ptr<char[]> out = ExactBytes(8);
    FormatSystemVersion(out.get(), 8, 2, 6, 1, 7601, "Service Pack 1");
    EXPECT_EQ(std::string(out.get()), "6.1 (b7");
}

TEST(FormatCrashPrompt, NamesTheModuleOrSaysUnknown) {
    const std::string unknown =
        "This program has experienced an error in module <unknown>. Would you like to submit an anonymous problem "
        "report to Brannock via the internet?";
    struct Case {
        const char* module;
        std::string expected;
    };
    // A null name and an empty one must read the same, since a fault outside the loaded modules
    // leaves the module name empty.
    const Case cases[] = {
        {nullptr, unknown},
        {"", unknown},
        {"tool.exe",
         "This program has experienced an error in module tool.exe. Would you like to submit an anonymous problem "
         "report to Brannock via the internet?"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<char[]> out = ExactBytes(CrashPromptBytes);
        FormatCrashPrompt(out.get(), c.module, "Brannock");
        EXPECT_EQ(std::string(out.get()), c.expected);
    }
}

TEST(FormatCrashPrompt, ALongModuleNameIsCutToTheBuffer) {
    // With the 48 characters in front, the 300 of the name reach past the end of the buffer. The
    // cut therefore falls within the name, and the question after it is lost.
    const std::string module(300, 'm');
    std::unique_ptr<char[]> out = ExactBytes(CrashPromptBytes);
    FormatCrashPrompt(out.get(), module.c_str(), "Brannock");
    const std::string text(out.get());
    EXPECT_EQ(text.size(), CrashPromptBytes - 1);
    EXPECT_EQ(text, ("This program has experienced an error in module " + module).substr(0, CrashPromptBytes - 1));
}

TEST(StripByteOrderMark, DropsALeadingMarkAndMovesTheTerminator) {
    struct Case {
        std::string reply;  // without terminator
        int32_t length;     // as counted by the caller
        std::string expected;
    };
    // The mark is the three bytes EF BB BF and counts towards the length, so 5 becomes 2. A
    // partial mark, one that differs in its last byte or one further on is left alone.
    const Case cases[] = {
        {"\xEF\xBB\xBFok", 5, "ok"},
        {"\xEF\xBB\xBF", 3, ""},  // the mark alone
        {"ok", 2, "ok"},
        {"", 0, ""},
        {"\xEF\xBB", 2, "\xEF\xBB"},  // too short to hold the mark
        {"\xEF\xBB\xBE!", 4, "\xEF\xBB\xBE!"},
        {"a\xEF\xBB\xBF", 4, "a\xEF\xBB\xBF"},  // only at the start
    };
    for (const Case& c : cases) {
        // The block holds the reply and its terminator and nothing more. For the empty reply that
        // is a single byte, so comparing three bytes without looking at the length first would
        // read past it.
        std::unique_ptr<char[]> reply = ExactBytes(c.reply.size() + 1);
        memcpy(reply.get(), c.reply.c_str(), c.reply.size() + 1);
        // Passed by address and updated in place, so it is a copy that leaves the table untouched.
        int32_t length = c.length;
        StripByteOrderMark(reinterpret_cast<uint8_t*>(reply.get()), &length);
        EXPECT_EQ(length, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(reply.get(), length), c.expected);
        // The string above is built from the counted length and would not notice a terminator left
        // at its old place, so the byte after the text is checked separately.
        EXPECT_EQ(reply[length], 0) << "terminated";
    }
}

}  // namespace

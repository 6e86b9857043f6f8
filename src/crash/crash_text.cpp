/*
 * Builds the crash log's lines, and the short texts around them, in buffers the caller provides. A
 * line writer appends pieces to a TextSink, which must come from MakeTextSink; each piece, numbers
 * included, ends up in PutText, which checks the room, keeps the terminator and notes a cut. The
 * other functions trim blanks, name the log file, word the question to the user and take a byte
 * order mark off a reply.
 */
#include "crash/crash_text.h"

#include "core/decimal_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A text of blanks alone shrinks from the end to nothing, so the second loop stops at once and the
// view is empty. The result points into the text passed in.
template <typename Char>
std::basic_string_view<Char> TrimmedView(std::basic_string_view<Char> text) {
    size_t begin = 0;
    size_t end = text.size();
    while (end > begin && IsBlank(static_cast<uint32_t>(text[end - 1]))) --end;
    while (begin < end && IsBlank(static_cast<uint32_t>(text[begin]))) ++begin;
    return text.substr(begin, end - begin);
}

template <typename Char>
void TrimInPlace(Char* text) {
    if (text == nullptr || text[0] == 0) return;
    size_t length = std::char_traits<Char>::length(text);
    while (length > 0 && IsBlank(static_cast<uint32_t>(text[length - 1]))) --length;
    text[length] = 0;
    size_t lead = 0;
    while (lead < length && IsBlank(static_cast<uint32_t>(text[lead]))) ++lead;
    // The extra unit carries the terminator along: " ab " is first ended at length 3, then 3 - 1 +
    // 1 = 3 units move to the front. The ranges can overlap, hence memmove.
    if (lead > 0) memmove(text, text + lead, (length - lead + 1) * sizeof(Char));
}

// Writes the digits of `magnitude` (base 10 or 16) behind an optional sign, zero-filled so
// that sign and digits take at least `width` units, as printf's "%0*i" does.
void PutNumber(TextSink& sink, bool negative, uint64_t magnitude, int width, uint32_t base) {
    char16_t digits[DecimalUnitsMax];
    const size_t count = base == 16 ? WriteHex(magnitude, digits) : WriteDecimal(magnitude, digits);
    char16_t text[56];
    size_t length = 0;
    if (negative) text[length++] = u'-';
    // The sign counts towards the width: -5 at width 4 gets 4 - 1 - 1 = 2 zeros and reads -005.
    // Filling stops at 32 units, which with the 20 digits of the largest 64-bit number stays
    // within text.
    for (int fill = width - static_cast<int>(count) - (negative ? 1 : 0); fill > 0 && length < 32; --fill) {
        text[length++] = u'0';
    }
    for (size_t i = 0; i < count; ++i) text[length++] = digits[i];
    PutText(sink, std::u16string_view(text, length));
}

uint32_t Magnitude(int32_t value) {
    // Through unsigned arithmetic, so that INT32_MIN has a magnitude too.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// The highest 16 bits come first: 0x000A000000001F40 prints as 10.0.0.8000.
void PutVersion(TextSink& sink, uint64_t version) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) PutText(sink, u".");
        PutSigned(sink, static_cast<int32_t>((version >> (48 - 16 * part)) & 0xFFFF));
    }
}

void PutDateTime(TextSink& sink, const CrashDateTime& time) {
    PutZeroPadded(sink, time.year, 4);
    PutText(sink, u"-");
    PutZeroPadded(sink, time.month, 2);
    PutText(sink, u"-");
    PutZeroPadded(sink, time.day, 2);
    PutText(sink, u" ");
    PutZeroPadded(sink, time.hour, 2);
    PutText(sink, u":");
    PutZeroPadded(sink, time.minute, 2);
    PutText(sink, u":");
    PutZeroPadded(sink, time.second, 2);
}

// A byte count in whole megabytes, kept as the line's signed 32-bit figure: only from
// 2 PiB on would it read wrong.
int32_t Megabytes(uint64_t bytes) { return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20)); }

void PutEndOfLine(TextSink& sink) { PutText(sink, u"\r\n"); }

}  // namespace

TextSink MakeTextSink(char16_t* buffer, size_t capacity) {
    if (buffer == nullptr) capacity = 0;
    if (capacity > 0) buffer[0] = 0;
    return TextSink{buffer, capacity, 0, false};
}

void PutText(TextSink& sink, std::u16string_view text) {
    if (sink.capacity == 0) {
        if (!text.empty()) sink.cut = true;
        return;
    }
    // length never exceeds capacity - 1, so this cannot wrap. With a capacity of 8 and 5 units
    // held, room is 2: of a 4-unit text two are copied, the terminator goes to index 7 and cut is
    // set. Room is then 0, so no later piece can follow the gap.
    const size_t room = sink.capacity - 1 - sink.length;
    const size_t count = text.size() < room ? text.size() : room;
    if (count < text.size()) sink.cut = true;
    // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (count > 0) memcpy(sink.data + sink.length, text.data(), count * sizeof(char16_t));
    sink.length += count;
    sink.data[sink.length] = 0;
}

void PutNarrow(TextSink& sink, std::string_view text) {
    char16_t wide[64];
    while (!text.empty()) {
        const size_t count = text.size() < 64 ? text.size() : 64;
        // Each byte becomes the unit of the same value, with no code page involved. Through
        // unsigned char, 0xE9 gives 0x00E9 and not the sign-extended 0xFFE9.
        for (size_t i = 0; i < count; ++i) wide[i] = static_cast<unsigned char>(text[i]);
        PutText(sink, std::u16string_view(wide, count));
        text.remove_prefix(count);
    }
}

void PutSigned(TextSink& sink, int32_t value) { PutNumber(sink, value < 0, Magnitude(value), 0, 10); }
void PutUnsigned(TextSink& sink, uint32_t value) { PutNumber(sink, false, value, 0, 10); }
void PutZeroPadded(TextSink& sink, int32_t value, int width) { PutNumber(sink, value < 0, Magnitude(value), width, 10); }
void PutHex8(TextSink& sink, uint32_t value) { PutNumber(sink, false, value, 8, 16); }
void PutHex16(TextSink& sink, uint64_t value) { PutNumber(sink, false, value, 16, 16); }

// std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 1 mean February 2024.
CrashDateTime CalendarToCrashDateTime(const std::tm& calendar) {
    return CrashDateTime{calendar.tm_year + 1900, calendar.tm_mon + 1, calendar.tm_mday,
                         calendar.tm_hour,        calendar.tm_min,     calendar.tm_sec};
}

void PutTimeLine(TextSink& sink, std::u16string_view label, std::u16string_view time) {
    PutText(sink, label);
    PutText(sink, u": ");
    PutText(sink, time);
    PutEndOfLine(sink);
}

void PutLogFileLine(TextSink& sink, std::u16string_view crashLogPath) {
    PutText(sink, u"LogFile: ");
    PutText(sink, crashLogPath);
    PutEndOfLine(sink);
}

void PutProgramNameLine(TextSink& sink, std::u16string_view programPath) {
    PutText(sink, u"ModName: ");
    PutText(sink, programPath);
    PutEndOfLine(sink);
}

void PutProgramVersionLine(TextSink& sink, uint64_t version, const CrashDateTime& linkTime) {
    PutText(sink, u"ModVer: ");
    PutVersion(sink, version);
    PutText(sink, u",  ModDateTime: ");
    PutDateTime(sink, linkTime);
    PutEndOfLine(sink);
}

void PutProcessLine(TextSink& sink, uint32_t processId, uint32_t threadId) {
    PutText(sink, u"ProcessID: ");
    PutUnsigned(sink, processId);
    PutText(sink, u",  ThreadID: ");
    PutUnsigned(sink, threadId);
    PutEndOfLine(sink);
}

void PutMemoryLine(TextSink& sink, const MemoryFigures& memory) {
    PutText(sink, u"MemoryAvail: p=");
    PutSigned(sink, Megabytes(memory.physical));
    PutText(sink, u"MB pf=");
    PutSigned(sink, Megabytes(memory.pageFile));
    PutText(sink, u"MB v=");
    PutSigned(sink, Megabytes(memory.virtualMemory));
    // The MB that closes the v= figure comes either with the ev= label or after this block, so
    // both forms end in exactly one unit.
    if (memory.extended) {
        PutText(sink, u"MB ev=");
        PutSigned(sink, Megabytes(memory.extendedVirtual));
    }
    PutText(sink, u"MB");
    PutEndOfLine(sink);
}

void PutWindowsVersionLine(TextSink& sink, std::string_view windowsVersion, std::string_view browserVersion) {
    PutText(sink, u"WinVer: ");
    PutNarrow(sink, windowsVersion);
    PutText(sink, u",  IEVer: ");
    PutNarrow(sink, browserVersion);
    PutEndOfLine(sink);
}

void PutDumpFileLine(TextSink& sink, std::u16string_view dumpPath) {
    PutText(sink, u"DmpFile: ");
    PutText(sink, dumpPath);
    PutEndOfLine(sink);
}

void PutModuleListHeader(TextSink& sink) { PutText(sink, u"ModuleList:\r\n"); }

void PutModuleLine(TextSink& sink, const ModuleLine& module) {
    PutText(sink, u"\t");
    PutNarrow(sink, module.name);
    // Whole 64-bit addresses at one width: a 64-bit process maps most modules above
    // 4 GiB, and a column of equal width stays readable.
    PutText(sink, u": 0x");
    PutHex16(sink, module.base);
    PutText(sink, u"-0x");
    // The end address is the first byte past the module: base 0x140000000 with size 0x5000 ends at
    // 0x140005000.
    PutHex16(sink, module.base + module.size);
    PutText(sink, u" ");
    PutVersion(sink, module.version);
    PutText(sink, u" ");
    PutDateTime(sink, module.linkTime);
    PutText(sink, u" ");
    PutText(sink, module.product);
    PutText(sink, u" ");
    PutText(sink, module.description);
    PutEndOfLine(sink);
}

// Only backslashes separate folders here. A path without one is returned whole, and one that ends
// in a backslash gives an empty name.
std::u16string_view FileNamePart(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

void MakeCrashLogPath(char16_t* out, const char16_t* tempFolder, std::u16string_view programPath) {
    TextSink path = MakeTextSink(out, CrashLogPathUnits);
    if (tempFolder != nullptr) {
        PutText(path, tempFolder);
        PutText(path, FileNamePart(programPath));
    } else {
        // Without a temporary folder the log lies beside the program.
        PutText(path, programPath);
    }
    PutText(path, u" CrashLog.txt");
}

void AssembleCrashTime(char16_t* out, std::u16string_view dateText, std::u16string_view timeText) {
    TextSink time = MakeTextSink(out, CrashTimeUnits);
    PutText(time, dateText);
    TrimWhitespace(out);
    // The trim changed the text behind the sink's back. Had it removed blanks, the old length
    // would put the space after the new terminator, and out would end at the date.
    time.length = std::char_traits<char16_t>::length(out);
    PutText(time, u" ");
    PutText(time, TrimmedView(timeText));
}

void TrimWhitespace(char16_t* text) { TrimInPlace(text); }
void TrimWhitespace(char* text) { TrimInPlace(text); }

void FormatSystemVersion(char* out, size_t capacity, uint32_t platformId, uint32_t major, uint32_t minor,
                         uint32_t buildNumber, const char* servicePack) {
    if (out == nullptr || capacity == 0) return;
    uint32_t build = buildNumber;
    // For example, build number 0x040A08AE gives major 4, minor 10 and build 2222.
    if (platformId == 1) {
        // The older family packs the whole version into the build number.
        major = (buildNumber >> 24) & 0xFF;
        minor = (buildNumber >> 16) & 0xFF;
        build = buildNumber & 0xFFFF;
    }
    const std::string_view pack = TrimmedView(std::string_view(servicePack != nullptr ? servicePack : ""));
    // The trimmed pack need not be terminated where it ends, so its length is passed too. A result
    // reads 6.1 (b7601) Service Pack 1; without a pack it ends at the bracket.
    snprintf(out, capacity, "%i.%i (b%i)%s%.*s", static_cast<int>(major), static_cast<int>(minor),
             static_cast<int>(build), pack.empty() ? "" : " ", static_cast<int>(pack.size()), pack.data());
}

// out must hold CrashPromptBytes bytes. The names are arguments, not part of the format, so a
// percent sign in one is printed as it is.
void FormatCrashPrompt(char* out, const char* moduleName, const char* maker) {
    const char* module = moduleName != nullptr && moduleName[0] != 0 ? moduleName : "<unknown>";
    snprintf(out, CrashPromptBytes,
             "This program has experienced an error in module %s. Would you like to submit an anonymous problem "
             "report to %s via the internet?",
             module, maker != nullptr ? maker : "");
}

void StripByteOrderMark(uint8_t* reply, int32_t* length) {
    if (reply == nullptr || length == nullptr || *length < 3) return;
    if (reply[0] != 0xEF || reply[1] != 0xBB || reply[2] != 0xBF) return;
    // The + 1 moves the terminator too, so the reply must have one behind its counted bytes. For a
    // length of 5, three bytes move and the length becomes 2; a reply of just the mark becomes
    // empty.
    memmove(reply, reply + 3, static_cast<size_t>(*length) - 3 + 1);
    *length -= 3;
}

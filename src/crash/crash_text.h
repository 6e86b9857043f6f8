// The crash log's text: its lines, its file name, the time stamps and the texts around
// them. Portable: the caller gathers the values from the system and passes them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

inline constexpr size_t CrashLogPathUnits = 260;  // terminator included
inline constexpr size_t CrashTimeUnits = 64;      // terminator included
inline constexpr size_t CrashPromptBytes = 256;   // terminator included

// A caller's buffer that text is appended to. Appends stop at capacity - 1 units, set
// `cut`, and keep the terminator; nothing is ever written past `capacity`.
struct TextSink {
    char16_t* data;
    size_t capacity;  // units, terminator included; 0 means nothing may be written
    size_t length;    // units in use, terminator not counted
    bool cut;
};

TextSink MakeTextSink(char16_t* buffer, size_t capacity);
void PutText(TextSink& sink, std::u16string_view text);
// Narrow text widened byte by byte (each byte is its own code point), as the
// run-time library's default locale widens it.
void PutNarrow(TextSink& sink, std::string_view text);
void PutSigned(TextSink& sink, int32_t value);
void PutUnsigned(TextSink& sink, uint32_t value);
void PutZeroPadded(TextSink& sink, int32_t value, int width);  // as %02i / %04i
void PutHex8(TextSink& sink, uint32_t value);                  // as %08x
void PutHex16(TextSink& sink, uint64_t value);                 // as %016llx

// Calendar fields of a link time as printed: the year in full, months from 1.
struct CrashDateTime {
    int32_t year, month, day, hour, minute, second;
};

// The fields of the run-time's local-time record. A record left zeroed because the
// module's header could not be read gives 1900-01-00 00:00:00.
CrashDateTime CalendarToCrashDateTime(const std::tm& calendar);

// Available memory in bytes. `extended` says whether the extended-virtual figure exists
// (GlobalMemoryStatusEx); without it the line has three figures.
struct MemoryFigures {
    bool extended;
    uint64_t physical, pageFile, virtualMemory, extendedVirtual;
};

// One loaded module as the module list shows it.
struct ModuleLine {
    std::string_view name;  // narrow file name from the module snapshot
    uint64_t base;
    uint64_t size;
    uint64_t version;  // file version, MS word high
    CrashDateTime linkTime;
    std::u16string_view product;
    std::u16string_view description;
};

// Each appends one whole line, CR LF included.
void PutTimeLine(TextSink& sink, std::u16string_view label, std::u16string_view time);  // "LogDateTime", "ProgStartTime"
void PutLogFileLine(TextSink& sink, std::u16string_view crashLogPath);
void PutProgramNameLine(TextSink& sink, std::u16string_view programPath);
void PutProgramVersionLine(TextSink& sink, uint64_t version, const CrashDateTime& linkTime);
void PutProcessLine(TextSink& sink, uint32_t processId, uint32_t threadId);
void PutMemoryLine(TextSink& sink, const MemoryFigures& memory);
void PutWindowsVersionLine(TextSink& sink, std::string_view windowsVersion, std::string_view browserVersion);
void PutDumpFileLine(TextSink& sink, std::u16string_view dumpPath);
void PutModuleListHeader(TextSink& sink);
void PutModuleLine(TextSink& sink, const ModuleLine& module);

// The crash log's path, at most 259 units and terminated, into `out` (260 units):
// the temporary folder (when there is one) + the program's file name, or the program's
// full path when there is no temporary folder; then " CrashLog.txt".
void MakeCrashLogPath(char16_t* out, const char16_t* tempFolder /* null: none */, std::u16string_view programPath);

// The part of a path after its last backslash (the whole path when it has none).
std::u16string_view FileNamePart(std::u16string_view path);

// "yyyy-MM-dd HH:mm:ss" from the system's two formatted halves, into `out` (64 units):
// the date trimmed and a space, then the time trimmed when it is not empty.
void AssembleCrashTime(char16_t* out, std::u16string_view dateText, std::u16string_view timeText);

// Removes spaces, tabs, CR and LF at both ends, in place.
void TrimWhitespace(char16_t* text);
void TrimWhitespace(char* text);

// The system version text, "%i.%i (b%i)%s%s", into `out` (capacity bytes, terminated).
// `platformId` 1 takes the version from the build number's fields; the service-pack
// text is trimmed and follows after one space when it is not empty.
void FormatSystemVersion(char* out, size_t capacity, uint32_t platformId, uint32_t major, uint32_t minor,
                         uint32_t buildNumber, const char* servicePack);

// The question asked after a crash, into `out` (256 bytes, cut and terminated).
// An empty module name reads "<unknown>".
void FormatCrashPrompt(char* out, const char* moduleName, const char* maker);

// A reply that starts with a UTF-8 byte order mark loses it; the terminator at
// reply[*length] moves with the text.
void StripByteOrderMark(uint8_t* reply, int32_t* length);

/*
 * Gathers what is known about a crash into one CrashReport: the faulting module's name, the path
 * of the log file and the log's text. BuildCrashReport clears the report and then appends line
 * after line; AppendModuleList and AppendCrashText add to the same text. Each piece is written
 * into a scratch heap block and copied by AppendUnits, which alone grows the text. Values found at
 * start-up come from crashReporterStart, which must be filled first. A source that fails leaves
 * its figure empty or zero, or its line out, and the report goes on.
 */
#include "crash/crash_report_win.h"

#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "crash/guarded_call_win.h"
#include "crash/heap_block_win.h"
#include "win32/owned_handle_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

CrashReporterStart crashReporterStart;

// Everything here runs after the program has crashed: its memory comes from the process
// heap, never from the run-time library's allocator, whose state may be what broke.
namespace {

constexpr int32_t TextGrowthBytes = 4096;
constexpr size_t PieceUnits = 4096;  // one appended piece: at most 4095 units and a terminator
constexpr size_t PathUnits = MAX_PATH;
constexpr size_t SystemVersionBytes = 128;
constexpr DWORD BrowserVersionBytes = 64;
constexpr int VersionKeyBytes = 64;
constexpr int ModuleNameUnits = 256;  // a module's product name and file description
constexpr int DateUnits = 64;
constexpr int TimeUnits = 16;
// Signature, structure version and the two file-version words of VS_FIXEDFILEINFO.
constexpr UINT FixedVersionBytes = 16;

// As FormatWide, over an argument list: at most capacity - 1 units, always terminated.
void FormatWideList(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
    // The run-time library's own _vsnwprintf (wide %s, narrow %S): it stops at the count
    // and then leaves the buffer unterminated.
    const int written = _vsnwprintf(buffer, capacity - 1, format, args);
    // A text of exactly capacity - 1 units also comes back without a terminator, so it is handled
    // like a cut one: with 4096 units of room, both end at index 4095.
    const bool full = written < 0 || static_cast<size_t>(written) >= capacity - 1;
    buffer[full ? capacity - 1 : static_cast<size_t>(written)] = L'\0';
}

// Appends `units` units and a terminator to the report's text, growing it in whole
// steps of 4096 bytes. When the text cannot grow, what was gathered is dropped so that
// the report never holds a text that lacks a piece in its middle.
void AppendUnits(CrashReport& report, const wchar_t* piece, size_t units) {
    // Lengths in the report are bytes, not units. With 4090 bytes held and a piece of 10 units,
    // needed is 4090 + 20 + 2 = 4112, and the capacity becomes 8192.
    const int32_t bytes = static_cast<int32_t>(units * sizeof(wchar_t));
    const int32_t needed = report.textLength + bytes + static_cast<int32_t>(sizeof(wchar_t));
    if (needed > report.textCapacity) {
        const int32_t capacity = (needed + TextGrowthBytes - 1) / TextGrowthBytes * TextGrowthBytes;
        HANDLE heap = GetProcessHeap();
        void* grown = report.text ? HeapReAlloc(heap, 0, report.text, static_cast<size_t>(capacity))
                                  : HeapAlloc(heap, 0, static_cast<size_t>(capacity));
        // A failed HeapReAlloc leaves the old block allocated and still owned by the report, so it
        // is freed here. The three fields are reset together, and the next append starts again
        // with HeapAlloc.
        if (!grown) {
            if (report.text) HeapFree(heap, 0, report.text);
            report.text = nullptr;
            report.textCapacity = 0;
            report.textLength = 0;
            return;
        }
        report.text = static_cast<wchar_t*>(grown);
        report.textCapacity = capacity;
    }
    char* end = reinterpret_cast<char*>(report.text) + report.textLength;
    memcpy(end, piece, static_cast<size_t>(bytes));
    memset(end + bytes, 0, sizeof(wchar_t));
    report.textLength += bytes;
}

// One line written by a crash-text function into a heap scratch buffer, then appended.
template <typename WriteLine>
void AppendLine(CrashReport& report, WriteLine writeLine) {
    HeapBlock scratch(PieceUnits * sizeof(char16_t));
    if (!scratch.data()) return;
    TextSink sink = MakeTextSink(reinterpret_cast<char16_t*>(scratch.data()), PieceUnits);
    writeLine(sink);
    AppendUnits(report, AsWide(sink.data), sink.length);
}

char16_t* AsPortableOut(wchar_t* text) { return reinterpret_cast<char16_t*>(text); }

std::u16string_view View(const wchar_t* text) { return std::u16string_view(AsPortable(text), wcslen(text)); }

struct LinkTimeRead {
    const uint8_t* imageBase;
    struct tm local;  // stays zeroed unless the header was read and converted
};

// Run this only through RunGuarded: no signature is checked before e_lfanew is followed, and a
// null base or a damaged header can fault at these reads.
void ReadLinkTime(void* context) {
    auto* read = static_cast<LinkTimeRead*>(context);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(read->imageBase);
    const uint8_t* peHeader = read->imageBase + dos->e_lfanew;
    // The file header follows the 4-byte signature; its stamp follows machine and section count.
    uint32_t stamp = 0;
    memcpy(&stamp, peHeader + 8, sizeof stamp);
    // Widened from an unsigned 32-bit value, so stamps from 0x80000000 on, which fall in 2038 and
    // later, do not turn negative.
    const __time64_t seconds = stamp;
    // Converted into a local first: _localtime64_s can fill its output with -1 when it fails, and
    // that must not reach the zeroed record.
    struct tm local = {};
    if (_localtime64_s(&local, &seconds) == 0) read->local = local;
}

void FillCrashLogPath(CrashReport& report, const wchar_t* programPath) {
    wchar_t tempFolder[PathUnits] = {};
    const DWORD length = GetTempPathW(PathUnits, tempFolder);
    // GetTempPathW returns 0 on failure and the size it would need when the buffer is too small;
    // in both cases the log goes beside the program instead.
    const bool haveTemp = length != 0 && length < PathUnits;
    // GetTempPathW does not check that the folder exists, and a log cannot be opened in a missing
    // one. If the folder is already there, this call fails and changes nothing.
    if (haveTemp) CreateDirectoryW(tempFolder, nullptr);
    MakeCrashLogPath(AsPortableOut(report.crashLogPath), haveTemp ? AsPortable(tempFolder) : nullptr,
                     View(programPath));
}

void AppendTimeLine(CrashReport& report, std::u16string_view label, const SYSTEMTIME& time) {
    wchar_t text[DateUnits];
    FormatCrashTime(time, text);
    AppendLine(report, [&](TextSink& sink) { PutTimeLine(sink, label, View(text)); });
}

void AppendProgramLines(CrashReport& report, const wchar_t* programPath) {
    AppendLine(report, [&](TextSink& sink) { PutProgramNameLine(sink, View(programPath)); });
    const uint64_t version = ReadVersionInfo(programPath, nullptr, 0, nullptr, 0);
    // GetModuleHandleW adds no reference, so there is nothing to release. A null result, when no
    // loaded module has this path, ends as the zeroed link time.
    const CrashDateTime linkTime = ModuleLinkTime(GetModuleHandleW(programPath));
    AppendLine(report, [&](TextSink& sink) { PutProgramVersionLine(sink, version, linkTime); });
}

// Both functions are looked up by name at run time. GlobalMemoryStatusEx is preferred;
// GlobalMemoryStatus serves when the first is absent or fails. If kernel32 exports neither, the
// memory line is left out.
void AppendMemoryLine(CrashReport& report) {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (!kernel) return;
    MemoryFigures figures = {};
    bool known = false;
    using StatusExFn = BOOL(WINAPI*)(MEMORYSTATUSEX*);
    using StatusFn = void(WINAPI*)(MEMORYSTATUS*);
    if (auto statusEx =
            reinterpret_cast<StatusExFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatusEx")))) {
        MEMORYSTATUSEX status = {};
        status.dwLength = sizeof status;
        if (statusEx(&status)) {
            figures = MemoryFigures{true, status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual,
                                    status.ullAvailExtendedVirtual};
            known = true;
        }
    }
    if (!known) {
        if (auto status32 =
                reinterpret_cast<StatusFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatus")))) {
            MEMORYSTATUS status = {};
            status.dwLength = sizeof status;
            status32(&status);
            figures = MemoryFigures{false, status.dwAvailPhys, status.dwAvailPageFile, status.dwAvailVirtual, 0};
            known = true;
        }
    }
    if (known) AppendLine(report, [&](TextSink& sink) { PutMemoryLine(sink, figures); });
}

void ReadSystemVersion(char* out, size_t capacity) {
    out[0] = '\0';
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // From Windows 8.1 on, GetVersionExA answers according to the program's manifest, so the
    // logged version can be lower than the installed one.
    if (!GetVersionExA(&info)) return;
    info.szCSDVersion[sizeof info.szCSDVersion - 1] = '\0';
    FormatSystemVersion(out, capacity, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                        info.szCSDVersion);
}

void ReadBrowserVersion(char* out, DWORD capacity) {
    out[0] = '\0';
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD type = 0;
    // On entry the room in out, on return the bytes stored. Data of more than 64 bytes yields
    // ERROR_MORE_DATA and so an empty version, not a part of one.
    DWORD size = capacity;
    const LONG result = RegQueryValueExA(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        out[0] = '\0';
        return;
    }
    // A value stored without its terminator ends where the data ends.
    out[size < capacity ? size : capacity - 1] = '\0';
    TrimWhitespace(out);
}

void AppendWindowsVersionLine(CrashReport& report) {
    char system[SystemVersionBytes];
    char browser[BrowserVersionBytes];
    ReadSystemVersion(system, sizeof system);
    ReadBrowserVersion(browser, sizeof browser);
    AppendLine(report, [&](TextSink& sink) { PutWindowsVersionLine(sink, system, browser); });
}

// The name, base and size come from the snapshot entry, so the module can be listed even if its
// file path, version or product name cannot be read.
void AppendModuleLine(CrashReport& report, const tagMODULEENTRY32& entry) {
    wchar_t path[PathUnits] = {};
    const DWORD length = GetModuleFileNameW(entry.hModule, path, PathUnits);
    if (length >= PathUnits) path[PathUnits - 1] = L'\0';
    wchar_t description[ModuleNameUnits];
    wchar_t product[ModuleNameUnits];
    ModuleLine line = {};
    line.version = ReadVersionInfo(path, description, ModuleNameUnits, product, ModuleNameUnits);
    line.linkTime = ModuleLinkTime(entry.modBaseAddr);
    // This view points into entry, so the line has to be appended before the next moduleNext call
    // overwrites it.
    line.name = std::string_view(entry.szModule, strnlen(entry.szModule, sizeof entry.szModule));
    line.base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
    line.size = entry.modBaseSize;
    line.product = View(product);
    line.description = View(description);
    AppendLine(report, [&](TextSink& sink) { PutModuleLine(sink, line); });
}

}  // namespace

void AppendCrashText(CrashReport& report, const wchar_t* format, ...) {
    HeapBlock scratch(PieceUnits * sizeof(wchar_t));
    if (!scratch.data()) return;
    auto* piece = reinterpret_cast<wchar_t*>(scratch.data());
    va_list args;
    va_start(args, format);
    FormatWideList(piece, PieceUnits, format, args);
    va_end(args);
    AppendUnits(report, piece, wcslen(piece));
}

CrashDateTime ModuleLinkTime(const void* imageBase) {
    LinkTimeRead read = {static_cast<const uint8_t*>(imageBase), {}};
    // A fault leaves the record zeroed: it is written only once the conversion succeeded.
    RunGuarded(ReadLinkTime, &read);
    return CalendarToCrashDateTime(read.local);
}

// Each early return leaves moduleName empty, which FormatCrashPrompt replaces with its wording for
// an unknown module.
void NameFaultingModule(CrashReport& report) {
    report.moduleName[0] = '\0';
    const EXCEPTION_POINTERS* pointers = report.exceptionPointers;
    if (!pointers || !pointers->ExceptionRecord) return;
    // Asked for address 0, the system answers with the program's own module.
    const void* address = pointers->ExceptionRecord->ExceptionAddress;
    if (!address) return;
    HMODULE module = nullptr;
    // With FROM_ADDRESS the second argument is an address inside the module, not a name. The call
    // fails for code outside every loaded module, such as after a jump through a bad pointer.
    // UNCHANGED_REFCOUNT means that no FreeLibrary is owed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return;
    }
    wchar_t path[PathUnits];
    const DWORD length = GetModuleFileNameW(module, path, PathUnits);
    if (length == 0 || length >= PathUnits) return;
    const std::u16string_view name = FileNamePart(std::u16string_view(AsPortable(path), length));
    // The length is given, so no terminator is written; one byte is kept back for it. When the
    // conversion fails or the name does not fit, the result is 0 and the name becomes empty.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, AsWide(name.data()), static_cast<int>(name.size()),
                                          report.moduleName, sizeof report.moduleName - 1, nullptr, nullptr);
    report.moduleName[bytes > 0 ? bytes : 0] = '\0';
}

void BuildCrashReport(CrashReport& report, EXCEPTION_POINTERS* pointers) {
    // The old text pointer is overwritten, not freed, so a report used before must have released
    // its text first.
    memset(&report, 0, sizeof report);
    report.exceptionPointers = pointers;
    NameFaultingModule(report);

    wchar_t programPath[PathUnits] = {};
    const DWORD length = GetModuleFileNameW(crashReporterStart.crashModule, programPath, PathUnits);
    if (length >= PathUnits) programPath[PathUnits - 1] = L'\0';
    // Must precede the LogFile line below, which prints the path chosen here.
    FillCrashLogPath(report, programPath);

    SYSTEMTIME now;
    GetLocalTime(&now);
    AppendTimeLine(report, u"LogDateTime", now);
    AppendTimeLine(report, u"ProgStartTime", crashReporterStart.programStartTime);
    AppendLine(report, [&](TextSink& sink) { PutLogFileLine(sink, View(report.crashLogPath)); });
    AppendProgramLines(report, programPath);
    AppendLine(report, [](TextSink& sink) { PutProcessLine(sink, GetCurrentProcessId(), GetCurrentThreadId()); });
    AppendMemoryLine(report);
    AppendWindowsVersionLine(report);
    WriteSystemMiniDump(report);
}

void AppendModuleList(CrashReport& report) {
    const ToolhelpEntryPoints& toolhelp = crashReporterStart.toolhelpEntryPoints;
    OwnedHandle snapshot;
    if (toolhelp.createSnapshot && toolhelp.moduleFirst && toolhelp.moduleNext) {
        snapshot.Reset(toolhelp.createSnapshot(TH32CS_SNAPMODULE, GetCurrentProcessId()));
    }
    // Written before the snapshot is checked, so the log shows an empty list rather than none when
    // the modules cannot be enumerated.
    AppendLine(report, [](TextSink& sink) { PutModuleListHeader(sink); });
    if (!snapshot.valid()) return;
    tagMODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = toolhelp.moduleFirst(snapshot.get(), &entry); more;
         more = toolhelp.moduleNext(snapshot.get(), &entry)) {
        AppendModuleLine(report, entry);
    }
}

uint64_t ReadVersionInfo(const wchar_t* path, wchar_t* description, int descriptionCapacity, wchar_t* product,
                         int productCapacity) {
    const bool wantDescription = description && descriptionCapacity > 0;
    const bool wantProduct = product && productCapacity > 0;
    if (wantDescription) description[0] = L'\0';
    if (wantProduct) product[0] = L'\0';

    const DWORD size = TextVersionInfoSize(path);
    if (size == 0) return 0;
    HeapBlock block(size);
    if (!block.data()) return 0;
    // A block the system did not fill holds no resource to query.
    if (!TextVersionInfo(path, size, block.data())) return 0;

    uint64_t version = 0;
    // VerQueryValueA hands back pointers into block, so they are usable only while block lives.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        length >= FixedVersionBytes) {
        version = static_cast<uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
    }
    if (!wantDescription && !wantProduct) return version;

    void* translation = nullptr;
    // Each pair takes 4 bytes, so anything shorter has no first pair to build the string keys
    // from. The number already read is still returned.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) || !translation ||
        length < 4) {
        return version;
    }
    // The first pair: language, then code page.
    const WORD* pair = static_cast<const WORD*>(translation);
    const auto readName = [&](const char* keyFormat, wchar_t* out, int capacity) {
        char key[VersionKeyBytes];
        // For the pair 0x0409, 0x04B0 the product key is \StringFileInfo\040904b0\ProductName.
        FormatNarrow(key, sizeof key, keyFormat, pair[0], pair[1]);
        void* text = nullptr;
        UINT textLength = 0;
        if (!VerQueryValueA(block.data(), key, &text, &textLength) || !text) return;
        // A name that does not fit reads as empty rather than cut short without a terminator.
        if (MultiByteToWideChar(static_cast<UINT>(textCallState.narrowCodePage), 0, static_cast<const char*>(text), -1,
                                out, capacity) <= 0) {
            out[0] = L'\0';
        }
    };
    if (wantDescription) readName("\\StringFileInfo\\%04x%04x\\FileDescription", description, descriptionCapacity);
    if (wantProduct) readName("\\StringFileInfo\\%04x%04x\\ProductName", product, productCapacity);
    return version;
}

void FormatCrashTime(const SYSTEMTIME& time, wchar_t* out) {
    wchar_t date[DateUnits] = {};
    wchar_t clock[TimeUnits] = {};
    // A time the system rejects, such as an all-zero SYSTEMTIME with its month 0, gives an empty
    // date instead of ending the report.
    if (GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, L"yyyy-MM-dd", date, DateUnits) == 0) date[0] = L'\0';
    if (GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &time, L"HH:mm:ss", clock, TimeUnits) == 0) clock[0] = L'\0';
    AssembleCrashTime(AsPortableOut(out), View(date), View(clock));
}

int FormatNarrow(char* buffer, size_t capacity, const char* format, ...) {
    // The count is limited to INT_MAX because the written length is an int. On this return the
    // buffer is not touched, so it gets no terminator.
    if (capacity == 0 || capacity > 2147483647u) return -1;
    va_list args;
    va_start(args, format);
    // The run-time library's _vsnprintf stops at the count and reports a cut with -1,
    // leaving the buffer unterminated then.
    const int written = _vsnprintf(buffer, capacity - 1, format, args);
    va_end(args);
    // Exactly capacity - 1 characters count as complete: with a capacity of 8, seven characters
    // return 0, while eight are cut to seven and return -1.
    const bool cut = written < 0 || static_cast<size_t>(written) > capacity - 1;
    buffer[cut ? capacity - 1 : static_cast<size_t>(written)] = '\0';
    return cut ? -1 : 0;
}

// One crash report: the crash log's text in UTF-16, the memory dump, and the crash log
// file the text is appended to.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <dbghelp.h>

#include <cstdint>

#include "crash/crash_text.h"

struct CrashReport {
    EXCEPTION_POINTERS* exceptionPointers;
    wchar_t* text;         // process heap, terminated; null when nothing could be gathered
    int32_t textCapacity;  // bytes
    int32_t textLength;    // bytes, terminator not counted
    wchar_t crashLogPath[MAX_PATH];
    wchar_t dumpPath[MAX_PATH];
    char moduleName[MAX_PATH];  // file name of the module the fault lies in; empty when none
};

using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
struct tagMODULEENTRY32;
using Module32Fn = BOOL(WINAPI*)(HANDLE, tagMODULEENTRY32*);

struct ToolhelpEntryPoints {
    CreateToolhelp32SnapshotFn createSnapshot;
    Module32Fn moduleFirst;
    Module32Fn moduleNext;
};

// Filled once at start-up by StartCrashCapture; read by every report.
struct CrashReporterStart {
    HMODULE crashModule;
    SYSTEMTIME programStartTime;
    ToolhelpEntryPoints toolhelpEntryPoints;
};

extern CrashReporterStart crashReporterStart;

void AppendCrashText(CrashReport& report, const wchar_t* format, ...);
void BuildCrashReport(CrashReport& report, EXCEPTION_POINTERS* pointers);
void AppendModuleList(CrashReport& report);
// Fills moduleName, for the question the user is asked: the narrow file name of the module
// that holds the faulting instruction; empty when no module holds it or there is no fault.
void NameFaultingModule(CrashReport& report);

// The UTF-8 text written (process heap, terminated) and its length in bytes.
struct SavedCrashLog {
    bool ok;  // false: no memory for the UTF-8 text, nothing was saved
    uint8_t* utf8;
    int32_t length;
};
SavedCrashLog SaveCrashLog(const CrashReport& report);

uint64_t ReadVersionInfo(const wchar_t* path, wchar_t* description, int descriptionCapacity, wchar_t* product,
                         int productCapacity);

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
void WriteMiniDump(CrashReport& report, MiniDumpWriteDumpFn dumpFunction);
// Loads DbgHelp from the system folder and writes the dump with it; no DbgHelp, no dump.
void WriteSystemMiniDump(CrashReport& report);

// Link time of the image mapped at `imageBase`, from its PE header, as local calendar time.
// A header that cannot be read (a fault while reading counts as that) leaves the run-time's
// record zeroed, which reads 1900-01-00 00:00:00.
CrashDateTime ModuleLinkTime(const void* imageBase);

void FormatCrashTime(const SYSTEMTIME& time, wchar_t* out);  // out: 64 units
int FormatNarrow(char* buffer, size_t capacity, const char* format, ...);

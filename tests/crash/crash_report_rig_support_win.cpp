/*
 * Supplies crash report tests with faults to report and reads back what the reporter leaves
 * behind. A fault is either filled in by hand or raised for real and copied out by an exception
 * filter. The filter receives nothing but the system's exception pointers, so a file-level pointer
 * tells it where to store the copy. A scope object swaps the reporter's global start values and
 * later puts the old ones back, and an owning report frees its text and deletes its dump file.
 */
#include <cstring>

#include "crash/crash_report_rig_win.h"
#include "crash/guarded_call_win.h"

namespace {

CapturedFault* faultBeingCaught = nullptr;

LONG CopyFault(EXCEPTION_POINTERS* pointers) {
    // Copied by value, because the system's record and context last no longer than the handling of
    // the exception.
    faultBeingCaught->record = *pointers->ExceptionRecord;
    faultBeingCaught->context = *pointers->ContextRecord;
    return EXCEPTION_EXECUTE_HANDLER;
}

void WriteToNull(void*) {
    // A volatile store through a pointer the compiler cannot see: it must be emitted as written.
    volatile int* volatile target = nullptr;
    *target = 1;
}

template <typename Fn>
Fn Lookup(const wchar_t* module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name)));
}

}  // namespace

void MakeAccessViolation(CapturedFault& fault, void* address) {
    memset(&fault, 0, sizeof fault);
    RtlCaptureContext(&fault.context);
    fault.record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    fault.record.ExceptionAddress = address;
    fault.record.NumberParameters = 2;
    fault.record.ExceptionInformation[0] = 1;  // a write
    fault.record.ExceptionInformation[1] = 0;  // to address 0
    fault.pointers = EXCEPTION_POINTERS{&fault.record, &fault.context};
}

bool CatchRealFault(CapturedFault& fault) {
    memset(&fault, 0, sizeof fault);
    faultBeingCaught = &fault;
    const bool finished = RunGuarded(WriteToNull, nullptr, CopyFault);
    faultBeingCaught = nullptr;
    // The record may be chained to another one that is gone once the exception is handled, so the
    // copy drops the link.
    fault.record.ExceptionRecord = nullptr;
    fault.pointers = EXCEPTION_POINTERS{&fault.record, &fault.context};
    // If nothing was raised, the record is still zeroed and the code does not match either.
    return !finished && fault.record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
}

OwnedReport::~OwnedReport() {
    if (report.text) HeapFree(GetProcessHeap(), 0, report.text);
    if (report.dumpPath[0]) DeleteFileW(report.dumpPath);
}

std::wstring OwnedReport::Text() const {
    // textLength counts bytes, so 4094 bytes give 2047 characters.
    return report.text ? std::wstring(report.text, static_cast<size_t>(report.textLength) / sizeof(wchar_t))
                       : std::wstring();
}

// The old values are saved before the body overwrites the global, so nested scopes unwind
// correctly.
ReporterStartScope::ReporterStartScope(const SYSTEMTIME& programStart) : saved_(crashReporterStart) {
    crashReporterStart.crashModule = GetModuleHandleW(nullptr);
    crashReporterStart.programStartTime = programStart;
    crashReporterStart.toolhelpEntryPoints = ToolhelpEntryPoints{
        Lookup<CreateToolhelp32SnapshotFn>(L"kernel32", "CreateToolhelp32Snapshot"),
        Lookup<Module32Fn>(L"kernel32", "Module32First"),
        Lookup<Module32Fn>(L"kernel32", "Module32Next"),
    };
}

ReporterStartScope::~ReporterStartScope() { crashReporterStart = saved_; }

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::set<std::wstring> DumpFilesInTemp() {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((TempFolder() + L"dmp*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.insert(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::string ReadFileBytes(const std::wstring& path) {
    // Full sharing lets the read succeed while another handle still has the file open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    // For "a\r\nb" the loop finds end 1, stores "a" and moves start to 3; the tail "b" is added
    // afterwards. Text that ends in CR LF leaves no tail, so no empty last line appears.
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

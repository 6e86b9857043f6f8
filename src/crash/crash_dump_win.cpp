// The memory dump of a crash, written by the system's DbgHelp into a temporary file.
#include <windows.h>
// After windows.h, whose types it uses.
#include <dbghelp.h>

#include <cwchar>

#include "crash/crash_file_attempts_win.h"
#include "crash/crash_report_win.h"
#include "crash/crash_text.h"
#include "crash/guarded_call_win.h"
#include "crash/heap_block_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr size_t PathUnits = MAX_PATH;
constexpr int32_t DumpOpenTimeoutMs = 10000;

struct DumpCall {
    MiniDumpWriteDumpFn dumpFunction;
    HANDLE file;
    MINIDUMP_EXCEPTION_INFORMATION* exception;
    BOOL result;
};

void CallDumpFunction(void* context) {
    auto* call = static_cast<DumpCall*>(context);
    call->result = call->dumpFunction(GetCurrentProcess(), GetCurrentProcessId(), call->file, MiniDumpNormal,
                                      call->exception, nullptr, nullptr);
}

// The dump function runs inside a guarded block: DbgHelp walks the memory of a process
// that has just crashed, and a fault there must cost the dump, not the report.
bool WriteDumpFile(MiniDumpWriteDumpFn dumpFunction, const wchar_t* name, EXCEPTION_POINTERS* pointers) {
    CrashFileAttempts attempts(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    uint32_t lastError = 0;
    if (!RetryOpen(attempts, DumpOpenTimeoutMs, &lastError)) return false;
    MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
    // Without a complete exception the dump is still worth having, as a plain process dump.
    const bool haveException = pointers && pointers->ExceptionRecord && pointers->ContextRecord;
    DumpCall call = {dumpFunction, attempts.handle(), haveException ? &exception : nullptr, FALSE};
    const bool finished = RunGuarded(CallDumpFunction, &call);
    attempts.Close();
    return finished && call.result;
}

std::u16string_view View(const wchar_t* text) { return std::u16string_view(AsPortable(text), wcslen(text)); }

void AppendDumpFileLine(CrashReport& report, const wchar_t* name) {
    constexpr size_t LineUnits = 4096;
    const HeapBlock block(LineUnits * sizeof(char16_t));
    if (!block.data()) return;
    auto* line = reinterpret_cast<char16_t*>(block.data());
    TextSink sink = MakeTextSink(line, LineUnits);
    PutDumpFileLine(sink, View(name));
    AppendCrashText(report, L"%s", AsWide(line));
}

}  // namespace

void WriteMiniDump(CrashReport& report, MiniDumpWriteDumpFn dumpFunction) {
    wchar_t folder[PathUnits] = {};
    const DWORD length = GetTempPathW(PathUnits, folder);
    if (length >= PathUnits) folder[0] = L'\0';
    if (folder[0]) CreateDirectoryW(folder, nullptr);
    wchar_t name[PathUnits] = {};
    if (GetTempFileNameW(folder, L"dmp", 0, name) == 0) return;

    if (!WriteDumpFile(dumpFunction, name, report.exceptionPointers)) {
        DeleteFileW(name);
        return;
    }
    AppendDumpFileLine(report, name);
    if (report.dumpPath[0] == L'\0') CopyBounded(report.dumpPath, View(name));
}

void WriteSystemMiniDump(CrashReport& report) {
    wchar_t path[PathUnits] = {};
    const UINT length = GetSystemDirectoryW(path, PathUnits);
    if (length == 0 || length >= PathUnits) return;
    // Only the system's own DbgHelp: one beside the program could be anyone's.
    const wchar_t fileName[] = L"\\dbghelp.dll";
    if (length + sizeof fileName / sizeof fileName[0] > PathUnits) return;
    wcscat(path, fileName);
    HMODULE library = LoadLibraryW(path);
    if (!library) return;
    auto dumpFunction =
        reinterpret_cast<MiniDumpWriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (dumpFunction) {
        // The dump is written as the process itself, not as whoever the thread impersonates.
        using RevertToSelfFn = BOOL(WINAPI*)();
        if (HMODULE advapi = GetModuleHandleW(L"advapi32")) {
            if (auto revert =
                    reinterpret_cast<RevertToSelfFn>(reinterpret_cast<void*>(GetProcAddress(advapi, "RevertToSelf")))) {
                revert();
            }
        }
        WriteMiniDump(report, dumpFunction);
    }
    FreeLibrary(library);
}

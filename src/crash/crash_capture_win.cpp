#include "crash/crash_capture_win.h"

#include <cstring>

#include "crash/crash_report_win.h"
#include "crash/crash_upload_win.h"
#include "crash/guarded_call_win.h"
#include "crash/patch_site.h"
#include "crash/thread_freeze_win.h"

CrashCaptureState crashCaptureState;
HMODULE crashRuntimeLibrary;

namespace {

using SetInvalidParameterHandlerFn = InvalidParameterHandlerFn (*)(InvalidParameterHandlerFn);
using SetNewHandlerFn = RuntimeErrorHandlerFn (*)(RuntimeErrorHandlerFn);

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

HMODULE RuntimeLibrary() { return crashRuntimeLibrary ? crashRuntimeLibrary : GetModuleHandleW(L"msvcrt.dll"); }

// The link-time _set_invalid_parameter_handler is MinGW's own stand-in that no runtime
// function ever calls; only the runtime's export is the real one. Wine's msvcrt.dll has
// none, and then the handler is simply not hooked.
SetInvalidParameterHandlerFn InvalidParameterSetter() {
    return Lookup<SetInvalidParameterHandlerFn>(RuntimeLibrary(), "_set_invalid_parameter_handler");
}

// msvcrt.dll and the versioned runtimes export the new-handler setter under its C++ name
// only; the universal runtime under its plain one.
SetNewHandlerFn NewHandlerSetter() {
    const HMODULE runtime = RuntimeLibrary();
    if (auto setter = Lookup<SetNewHandlerFn>(runtime, "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z")) return setter;
    return Lookup<SetNewHandlerFn>(runtime, "_set_new_handler");
}

// FF 25 00000000 is `jmp [rip+0]`: it jumps to the address stored right after it, which
// reaches the stub wherever the system library lies.
void MakeEntryJump(uint8_t (&jump)[EntryJumpLength]) {
    static const uint8_t opcode[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    const auto target = reinterpret_cast<uintptr_t>(&NullFilterStub);
    memcpy(jump, opcode, sizeof opcode);
    memcpy(jump + sizeof opcode, &target, sizeof target);
}

// Copies `bytes` over the entry. Before writing, `saved` (when given) receives what was
// there. False when the entry could not be made writable; nothing is written then.
bool OverwriteEntry(uint8_t* entry, const uint8_t* bytes, uint8_t* saved) {
    DWORD oldProtection = 0;
    if (!VirtualProtect(entry, EntryJumpLength, PAGE_EXECUTE_READWRITE, &oldProtection)) return false;
    if (saved) memcpy(saved, entry, EntryJumpLength);
    memcpy(entry, bytes, EntryJumpLength);
    VirtualProtect(entry, EntryJumpLength, oldProtection, &oldProtection);
    FlushInstructionCache(GetCurrentProcess(), entry, EntryJumpLength);
    return true;
}

void PatchFilterEntry() {
    uint8_t* const entry = SetFilterEntry();
    if (!entry) return;
    uint8_t jump[EntryJumpLength];
    MakeEntryJump(jump);
    if (OverwriteEntry(entry, jump, crashCaptureState.savedEntryBytes)) {
        crashCaptureState.patchSite = entry;
        crashCaptureState.entryPatched = true;
    }
}

void RestoreFilterEntry() {
    uint8_t* const entry = crashCaptureState.patchSite;
    if (entry && OverwriteEntry(entry, crashCaptureState.savedEntryBytes, nullptr)) {
        crashCaptureState.entryPatched = false;
    }
}

// The thread making a report, 0 when none: a crash then, or a fault inside the report,
// ends the process at once.
volatile LONG reportingThread;
// Static, not on the faulting thread's stack, which may be what ran out.
FrozenThreads frozenThreads;

LONG WINAPI EndOnFaultDuringReport(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode
                                                             : static_cast<DWORD>(EXCEPTION_NONCONTINUABLE_EXCEPTION);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

enum class AfterReport { ProgramEnds, ProgramGoesOn };

// One report, made on the faulting thread with every hook taken away. A fault while it
// is made (the question open, the upload running) ends the process without a second
// question. When the program is about to end, its other threads are frozen first: none
// of its code may run after the crash, and a test running then issues no further transfer.
void ReportFault(EXCEPTION_POINTERS* pointers, AfterReport after) {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (LONG reporter; (reporter = InterlockedCompareExchange(&reportingThread, self, 0)) != 0;) {
        // Only a run-time fault on another thread, which the program survives, waits its turn.
        if (reporter == self || after == AfterReport::ProgramEnds) EndOnFaultDuringReport(pointers);
        Sleep(10);
    }
    if (after == AfterReport::ProgramEnds) FreezeOtherThreads(frozenThreads);
    RemoveCrashCapture();
    SetUnhandledExceptionFilter(EndOnFaultDuringReport);
    CrashReport report{};
    BuildCrashReport(report, pointers);
    AppendModuleList(report);
    AppendCrashText(report, L"\r\n");
    if (report.text) DeliverCrashReport(report);
    InstallCrashCapture();
    InterlockedExchange(&reportingThread, 0);
}

void StoreZeroAtAddressZero(void*) {
    // Both volatile: the compiler must emit this very store, not a trap of its own
    // making, so that the report is of an access violation.
    volatile uint32_t* volatile target = nullptr;
    *target = 0;
}

// Set on a thread while its new handler makes a report and tries the request once more.
DWORD newHandlerSlot = TLS_OUT_OF_INDEXES;
INIT_ONCE newHandlerSetUp = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK AllocateNewHandlerSlot(INIT_ONCE*, void*, void**) {
    newHandlerSlot = TlsAlloc();
    return newHandlerSlot != TLS_OUT_OF_INDEXES;
}

}  // namespace

void StartCrashCapture(HMODULE programModule) {
    crashReporterStart.crashModule = programModule ? programModule : GetModuleHandleW(nullptr);

    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    ToolhelpEntryPoints& toolhelp = crashReporterStart.toolhelpEntryPoints;
    toolhelp.createSnapshot = Lookup<CreateToolhelp32SnapshotFn>(kernel, "CreateToolhelp32Snapshot");
    toolhelp.moduleFirst = Lookup<Module32Fn>(kernel, "Module32First");
    toolhelp.moduleNext = Lookup<Module32Fn>(kernel, "Module32Next");

    GetLocalTime(&crashReporterStart.programStartTime);
    InstallCrashCapture();
}

void InstallCrashCapture() {
    if (InterlockedIncrement(&crashCaptureState.installCount) != 1) return;

    // Registered while the entry still reaches the real function.
    SetUnhandledExceptionFilter(CrashFilter);
    if (!crashCaptureState.entryPatched) PatchFilterEntry();

    if (!crashCaptureState.invalidParameterHooked) {
        if (SetInvalidParameterHandlerFn setter = InvalidParameterSetter()) {
            crashCaptureState.previousInvalidParameterHandler = setter(InvalidParameterHandler);
            crashCaptureState.invalidParameterHooked = true;
        }
    }
    if (!crashCaptureState.runtimeErrorHooked) {
        if (SetNewHandlerFn setter = NewHandlerSetter()) {
            crashCaptureState.previousRuntimeErrorHandler = setter(RuntimeErrorHandler);
            crashCaptureState.runtimeErrorHooked = true;
        }
    }

    if (!crashCaptureState.reserveBlock) crashCaptureState.reserveBlock = LocalAlloc(LMEM_MOVEABLE, ReserveBlockBytes);
}

void RemoveCrashCapture() {
    if (InterlockedDecrement(&crashCaptureState.installCount) != 0) return;

    if (crashCaptureState.reserveBlock) {
        LocalFree(crashCaptureState.reserveBlock);
        crashCaptureState.reserveBlock = nullptr;
    }
    if (crashCaptureState.runtimeErrorHooked) {
        if (SetNewHandlerFn setter = NewHandlerSetter()) setter(crashCaptureState.previousRuntimeErrorHandler);
        crashCaptureState.runtimeErrorHooked = false;
    }
    if (crashCaptureState.invalidParameterHooked) {
        if (SetInvalidParameterHandlerFn setter = InvalidParameterSetter()) {
            setter(crashCaptureState.previousInvalidParameterHandler);
        }
        crashCaptureState.invalidParameterHooked = false;
    }
    // The entry first, so that clearing the filter reaches the real function.
    if (crashCaptureState.entryPatched) RestoreFilterEntry();
    SetUnhandledExceptionFilter(nullptr);
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    // The threads stay frozen: the system ends the process from here.
    ReportFault(pointers, AfterReport::ProgramEnds);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG GuardFilter(EXCEPTION_POINTERS* pointers) {
    ReportFault(pointers, AfterReport::ProgramGoesOn);
    return EXCEPTION_EXECUTE_HANDLER;
}

void InvalidParameterHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {
    // The report is of a fault of our own making; the runtime function then returns its
    // error to its caller and the program goes on.
    RunGuarded(StoreZeroAtAddressZero, nullptr, GuardFilter);
}

// The runtime calls this when an allocation fails with new mode on, and tries again while
// it returns non-zero. A request that cannot succeed must give one report, not one per
// retry: the handler tries the request once itself (a call of the handler from inside
// that attempt answers 0 at once) and asks for the retry only when that attempt worked.
int RuntimeErrorHandler(size_t size) {
    if (!InitOnceExecuteOnce(&newHandlerSetUp, AllocateNewHandlerSlot, nullptr, nullptr)) {
        // Without a way to see its own re-entry the handler reports once and gives up.
        RunGuarded(StoreZeroAtAddressZero, nullptr, GuardFilter);
        return 0;
    }
    if (TlsGetValue(newHandlerSlot)) return 0;
    TlsSetValue(newHandlerSlot, reinterpret_cast<void*>(1));
    RunGuarded(StoreZeroAtAddressZero, nullptr, GuardFilter);
    // The attempt goes to the runtime that called: its own allocator and new mode.
    const HMODULE runtime = RuntimeLibrary();
    const auto allocate = Lookup<void* (*)(size_t)>(runtime, "malloc");
    const auto release = Lookup<void (*)(void*)>(runtime, "free");
    void* const attempt = allocate && release ? allocate(size) : nullptr;
    TlsSetValue(newHandlerSlot, nullptr);
    if (!attempt) return 0;
    release(attempt);
    return 1;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI NullFilterStub(LPTOP_LEVEL_EXCEPTION_FILTER) { return nullptr; }

uint8_t* SetFilterEntry() {
    // Once patched, the entry's code is our own jump: the site it was written at stands.
    if (crashCaptureState.entryPatched) return crashCaptureState.patchSite;
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    auto* const entry =
        kernel ? reinterpret_cast<uint8_t*>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetUnhandledExceptionFilter")))
               : nullptr;
    if (!entry) return nullptr;
    const EntryStub stub = ReadEntryStub(entry, reinterpret_cast<uintptr_t>(entry));
    if (JumpFitsAtEntry(entry, stub)) return entry;
    uint64_t target = stub.targetOrSlot;
    if (stub.targetInMemory) memcpy(&target, reinterpret_cast<const void*>(stub.targetOrSlot), sizeof target);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(target));
}

// The crash reporter's hooks: the process's unhandled-exception filter, the run-time
// library's invalid-parameter handler and new handler, and the reserve block given back
// to the system when a report starts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstddef>

inline constexpr size_t EntryJumpLength = 14;  // FF 25 00000000 + 8-byte address
inline constexpr size_t ReserveBlockBytes = 131072;

using InvalidParameterHandlerFn = void (*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t);
using RuntimeErrorHandlerFn = int (*)(size_t);

struct CrashCaptureState {
    volatile LONG installCount;
    bool entryPatched;
    uint8_t savedEntryBytes[EntryJumpLength];
    uint8_t* patchSite;  // where the jump was written: the entry, or the function its stub jumps to
    bool invalidParameterHooked;
    InvalidParameterHandlerFn previousInvalidParameterHandler;
    bool runtimeErrorHooked;
    RuntimeErrorHandlerFn previousRuntimeErrorHandler;
    HLOCAL reserveBlock;
};

extern CrashCaptureState crashCaptureState;

// The run-time library whose invalid-parameter handler and new handler are taken over;
// null means the program's own, msvcrt.dll. Only tests change it, while disarmed, to
// reach a runtime that offers a setter Wine's msvcrt.dll lacks.
extern HMODULE crashRuntimeLibrary;

// Start-up: records the reporter's start values (the program's module, or the process's
// main module when null), then installs.
void StartCrashCapture(HMODULE programModule);
void InstallCrashCapture();
void RemoveCrashCapture();

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);
LONG GuardFilter(EXCEPTION_POINTERS* pointers);
void InvalidParameterHandler(const wchar_t* expression, const wchar_t* function, const wchar_t* file,
                             unsigned int line, uintptr_t reserved);
int RuntimeErrorHandler(size_t size);
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI NullFilterStub(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Where the jump goes (or went, while patched): the address the import of
// SetUnhandledExceptionFilter resolves to, or, when that is a stub too short to hold the
// jump, the function the stub jumps to.
uint8_t* SetFilterEntry();

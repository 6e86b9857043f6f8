// Guarded blocks for GCC, which has no __try: a vectored exception handler resumes the
// innermost guard of the faulting thread after letting its filter see the fault. Guards
// nest, and a fault inside a guard never reaches the unhandled-exception filter.
#pragma once

#include <windows.h>

using GuardedBody = void (*)(void* context);
using GuardFault = LONG (*)(EXCEPTION_POINTERS* pointers);

// Runs body(context). True when it returned normally; false when it faulted, after
// `onFault` (when given) has seen the fault on this thread. A fault abandons the body's
// frames as they are: no destructor in them runs. Only faults are taken (codes with the
// top bit set, breakpoints and single steps excepted); C++ exceptions and other software
// exceptions pass through as if no guard were there.
bool RunGuarded(GuardedBody body, void* context, GuardFault onFault = nullptr);

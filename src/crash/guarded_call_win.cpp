#include "crash/guarded_call_win.h"

// The capture has to behave like setjmp: a guard that faults comes back to the point just
// after it a second time. Told so, the compiler keeps nothing in registers across it.
extern "C" __declspec(dllimport) void WINAPI RtlCaptureContext(PCONTEXT context) __attribute__((returns_twice));

namespace {

// The code MSVC-built code raises for its own C++ exceptions; such code throws and catches
// them inside itself, as GCC's code does with codes whose top bit is clear.
constexpr DWORD ForeignCppExceptionCode = 0xE06D7363;

// One active guard. A thread's guards form a stack through `outer`; the innermost one
// sits in the thread's TLS slot (not in a thread_local: GCC's emulated TLS loses stores).
struct GuardFrame {
    CONTEXT resume;  // just past the capture in RunGuarded
    GuardFrame* outer;
    GuardFault onFault;
    volatile LONG faulted;  // written by the handler while RunGuarded's frame is suspended
};

DWORD guardSlot = TLS_OUT_OF_INDEXES;
INIT_ONCE guardSetUp = INIT_ONCE_STATIC_INIT;

// Faults are errors and warnings raised by the processor or the system. Breakpoints and
// single steps belong to a debugger, and the remaining codes are software signals that
// their raisers handle themselves: C++ exceptions, debug output, thread names.
bool IsFault(DWORD code) {
    if ((code & 0x80000000u) == 0) return false;
    return code != static_cast<DWORD>(EXCEPTION_BREAKPOINT) && code != static_cast<DWORD>(EXCEPTION_SINGLE_STEP) &&
           code != ForeignCppExceptionCode;
}

// First in the process's handler list, so that a guarded fault is taken before any frame
// handler or the unhandled-exception filter sees it. That includes a fault that code deep
// inside the body would have caught itself; the bodies guarded here hold no such code.
LONG CALLBACK ResumeInnermostGuard(EXCEPTION_POINTERS* pointers) {
    if (!IsFault(pointers->ExceptionRecord->ExceptionCode)) return EXCEPTION_CONTINUE_SEARCH;
    // TlsGetValue clears the last error; faults that are not ours go on with it intact.
    const DWORD lastError = GetLastError();
    auto* frame = static_cast<GuardFrame*>(TlsGetValue(guardSlot));
    if (!frame) {
        SetLastError(lastError);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Popped before the filter runs, so that a fault inside the filter goes to the guard
    // around this one, or to a guard the filter opens itself.
    TlsSetValue(guardSlot, frame->outer);
    frame->faulted = 1;
    if (frame->onFault) frame->onFault(pointers);
    RtlRestoreContext(&frame->resume, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;  // not reached
}

BOOL CALLBACK SetUpGuards(INIT_ONCE*, void*, void**) {
    guardSlot = TlsAlloc();
    if (guardSlot == TLS_OUT_OF_INDEXES) return FALSE;
    // Never removed: a guard may be active on some thread at any time.
    return AddVectoredExceptionHandler(1, ResumeInnermostGuard) != nullptr;
}

// Makes a frame the thread's innermost guard for as long as the body runs normally, and
// takes it off again also when a C++ exception leaves the body.
class ActiveGuard {
public:
    explicit ActiveGuard(GuardFrame& frame) : frame_(frame) { TlsSetValue(guardSlot, &frame_); }
    ~ActiveGuard() {
        if (TlsGetValue(guardSlot) == &frame_) TlsSetValue(guardSlot, frame_.outer);
    }
    ActiveGuard(const ActiveGuard&) = delete;
    ActiveGuard& operator=(const ActiveGuard&) = delete;

private:
    GuardFrame& frame_;
};

}  // namespace

bool RunGuarded(GuardedBody body, void* context, GuardFault onFault) {
    // Without a slot or a handler (the system refused them) nothing can be guarded; the
    // body still runs, as its caller needs what it does.
    if (!InitOnceExecuteOnce(&guardSetUp, SetUpGuards, nullptr, nullptr)) {
        body(context);
        return true;
    }
    GuardFrame frame;
    frame.outer = static_cast<GuardFrame*>(TlsGetValue(guardSlot));
    frame.onFault = onFault;
    frame.faulted = 0;
    RtlCaptureContext(&frame.resume);
    // A fault in the body resumes here, with `faulted` set.
    if (frame.faulted) return false;
    ActiveGuard active(frame);
    body(context);
    return true;
}

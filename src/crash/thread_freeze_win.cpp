#include "crash/thread_freeze_win.h"

#include <tlhelp32.h>

#include "win32/owned_handle_win.h"

void FreezeOtherThreads(FrozenThreads& frozen) {
    frozen.count = 0;
    frozen.recorded = 0;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid()) return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        const OwnedHandle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID));
        // A thread that ended since the snapshot cannot be opened, and runs nothing.
        if (!thread.valid()) continue;
        if (SuspendThread(thread.get()) != static_cast<DWORD>(-1)) {
            // SuspendThread only asks; reading the context waits until the thread has stopped.
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(thread.get(), &context);
            ++frozen.count;
            if (frozen.recorded < FrozenThreadCapacity) frozen.ids[frozen.recorded++] = entry.th32ThreadID;
        }
    }
}

void ThawThreads(FrozenThreads& frozen) {
    for (int i = 0; i < frozen.recorded; ++i) {
        // A suspended thread cannot end, so its id still names it.
        const OwnedHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, frozen.ids[i]));
        if (thread.valid()) ResumeThread(thread.get());
    }
    frozen.count = 0;
    frozen.recorded = 0;
}

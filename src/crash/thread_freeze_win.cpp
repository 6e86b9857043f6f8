#include "crash/thread_freeze_win.h"

#include <tlhelp32.h>

void FreezeOtherThreads(FrozenThreads& frozen) {
    frozen.count = 0;
    frozen.recorded = 0;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        // A thread that ended since the snapshot cannot be opened, and runs nothing.
        if (!thread) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            // SuspendThread only asks; reading the context waits until the thread has stopped.
            CONTEXT context = {};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(thread, &context);
            ++frozen.count;
            if (frozen.recorded < FrozenThreadCapacity) frozen.ids[frozen.recorded++] = entry.th32ThreadID;
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

void ThawThreads(FrozenThreads& frozen) {
    for (int i = 0; i < frozen.recorded; ++i) {
        // A suspended thread cannot end, so its id still names it.
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, frozen.ids[i])) {
            ResumeThread(thread);
            CloseHandle(thread);
        }
    }
    frozen.count = 0;
    frozen.recorded = 0;
}

#include "crash/crash_question_win.h"

#include <windows.h>

#include "crash/crash_text.h"
#include "win32/owned_handle_win.h"

namespace {

// Shared by the crashed thread and the question's thread; whichever lets go last frees
// it, because the crashed thread may stop waiting while the question's thread still runs.
struct Question {
    volatile LONG holders;
    HANDLE shown;  // set once a window of the question's thread is activated: the box
    QuestionBox box;
    int button;
    char text[CrashPromptBytes];
};

// The question being asked: one report is made at a time. A thread that was given up
// on and whose box comes up later is not the asking thread and sets nothing.
HANDLE volatile shownEvent;
volatile DWORD askingThread;

// Called on the question's thread as its box is activated, which is when it comes on
// screen. Setting the event only then (and not before the box call) matters: the call
// itself can block on a lock held by a frozen thread, and the crashed thread must not
// wait for ever on a box that never appears.
LRESULT CALLBACK SignalWhenActivated(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && askingThread == GetCurrentThreadId()) SetEvent(shownEvent);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void LetGo(Question* question) {
    if (InterlockedDecrement(&question->holders) != 0) return;
    CloseHandle(question->shown);
    HeapFree(GetProcessHeap(), 0, question);
}

DWORD WINAPI AskOnThisThread(void* context) {
    auto* question = static_cast<Question*>(context);
    shownEvent = question->shown;
    askingThread = GetCurrentThreadId();
    HHOOK hook = SetWindowsHookExW(WH_CBT, SignalWhenActivated, nullptr, GetCurrentThreadId());
    // Without the hook the box's coming is not seen: trust it to come, rather than give
    // up on a box the user may be reading.
    if (!hook) SetEvent(question->shown);
    // No owner: an owner would be a window of a frozen thread, which the box would wait on.
    // Topmost, so that the frozen window cannot hide it.
    question->button = question->box(nullptr, question->text, "Error", MB_YESNO | MB_TOPMOST);
    if (hook) UnhookWindowsHookEx(hook);
    LetGo(question);
    return 0;
}

}  // namespace

CrashAnswer AskWhetherToSend(const char* moduleName) {
    return AskWhetherToSendWith(moduleName, MessageBoxA, QuestionStartLimitMs);
}

CrashAnswer AskWhetherToSendWith(const char* moduleName, QuestionBox box, DWORD startLimitMs) {
    auto* question = static_cast<Question*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Question)));
    if (!question) return CrashAnswer::NotAsked;
    question->shown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!question->shown) {
        HeapFree(GetProcessHeap(), 0, question);
        return CrashAnswer::NotAsked;
    }
    FormatCrashPrompt(question->text, moduleName, "Brannock");
    question->box = box;
    question->holders = 2;
    OwnedHandle thread(CreateThread(nullptr, 0, AskOnThisThread, question, 0, nullptr));
    if (!thread.valid()) {
        question->holders = 1;
        LetGo(question);
        return CrashAnswer::NotAsked;
    }
    CrashAnswer answer = CrashAnswer::NotAsked;
    HANDLE both[2] = {question->shown, thread.get()};
    // Once the box is up the user takes as long as they like.
    if (WaitForMultipleObjects(2, both, FALSE, startLimitMs) != WAIT_TIMEOUT) {
        WaitForSingleObject(thread.get(), INFINITE);
        answer = question->button == IDYES ? CrashAnswer::Send : CrashAnswer::DoNotSend;
    }
    thread.Reset();
    LetGo(question);
    return answer;
}

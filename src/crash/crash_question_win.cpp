#include "crash/crash_question_win.h"

#include <windows.h>

#include "crash/crash_text.h"

namespace {

// Shared by the crashed thread and the question's thread; whichever lets go last frees
// it, because the crashed thread may stop waiting while the question's thread still runs.
struct Question {
    volatile LONG holders;
    HANDLE asking;  // set once the question's thread is about to show the box
    int button;
    char text[CrashPromptBytes];
};

void LetGo(Question* question) {
    if (InterlockedDecrement(&question->holders) != 0) return;
    CloseHandle(question->asking);
    HeapFree(GetProcessHeap(), 0, question);
}

DWORD WINAPI AskOnThisThread(void* context) {
    auto* question = static_cast<Question*>(context);
    SetEvent(question->asking);
    // No owner: an owner would be a window of a frozen thread, which the box would wait on.
    // Topmost, so that the frozen window cannot hide it.
    question->button = MessageBoxA(nullptr, question->text, "Error", MB_YESNO | MB_TOPMOST);
    LetGo(question);
    return 0;
}

}  // namespace

CrashAnswer AskWhetherToSend(const char* moduleName) {
    auto* question = static_cast<Question*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Question)));
    if (!question) return CrashAnswer::NotAsked;
    question->asking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!question->asking) {
        HeapFree(GetProcessHeap(), 0, question);
        return CrashAnswer::NotAsked;
    }
    FormatCrashPrompt(question->text, moduleName, "Brannock");
    question->holders = 2;
    HANDLE thread = CreateThread(nullptr, 0, AskOnThisThread, question, 0, nullptr);
    if (!thread) {
        question->holders = 1;
        LetGo(question);
        return CrashAnswer::NotAsked;
    }
    CrashAnswer answer = CrashAnswer::NotAsked;
    HANDLE both[2] = {question->asking, thread};
    // Once the box is up the user takes as long as they like.
    if (WaitForMultipleObjects(2, both, FALSE, QuestionStartLimitMs) != WAIT_TIMEOUT) {
        WaitForSingleObject(thread, INFINITE);
        answer = question->button == IDYES ? CrashAnswer::Send : CrashAnswer::DoNotSend;
    }
    CloseHandle(thread);
    LetGo(question);
    return answer;
}

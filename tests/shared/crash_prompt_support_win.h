// A user in front of the crash question: finds the "Error" box that a process shows,
// keeps its text and answers it with one button, as often as it appears (or only looks
// at it and leaves it open).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct SeenPrompt {
    HWND box;
    std::wstring text;
    HWND owner;
    DWORD threadId;  // the thread the box belongs to
    ULONGLONG seenAt;  // GetTickCount64 when it was found (and answered)
};

class CrashPromptAnswerer {
public:
    // As a button: look at each box, answer none.
    static constexpr int LeaveOpen = 0;

    // Watches the top-level windows of `processId` from a thread of its own; calls
    // `onEachBox` there (when given) while each box is still open.
    CrashPromptAnswerer(DWORD processId, int button, void (*onEachBox)() = nullptr);
    ~CrashPromptAnswerer();
    CrashPromptAnswerer(const CrashPromptAnswerer&) = delete;
    CrashPromptAnswerer& operator=(const CrashPromptAnswerer&) = delete;

    // The texts of the boxes answered so far, in order.
    std::vector<std::wstring> texts() const;
    std::vector<SeenPrompt> prompts() const;

private:
    static DWORD WINAPI Watch(void* self);
    void AnswerOpenBoxes();

    DWORD processId_;
    int button_;
    void (*onEachBox_)();
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    mutable CRITICAL_SECTION lock_;
    std::vector<SeenPrompt> prompts_;
    std::vector<HWND> answered_;
};

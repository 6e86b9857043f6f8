// A user in front of the crash question: finds the "Error" box that a process shows,
// keeps its text and answers it with one button, as often as it appears.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CrashPromptAnswerer {
public:
    // Watches the top-level windows of `processId` from a thread of its own.
    CrashPromptAnswerer(DWORD processId, int button);
    ~CrashPromptAnswerer();
    CrashPromptAnswerer(const CrashPromptAnswerer&) = delete;
    CrashPromptAnswerer& operator=(const CrashPromptAnswerer&) = delete;

    // The texts of the boxes answered so far, in order.
    std::vector<std::wstring> texts() const;

private:
    static DWORD WINAPI Watch(void* self);
    void AnswerOpenBoxes();

    DWORD processId_;
    int button_;
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    mutable CRITICAL_SECTION lock_;
    std::vector<std::wstring> texts_;
    std::vector<HWND> answered_;
};

// The question after a crash: may the report be sent? Asked so that nothing of the
// crashed program runs while the user reads it.
#pragma once

#include <windows.h>

enum class CrashAnswer { Send, DoNotSend, NotAsked };

// How long the question's thread may take to put its box on screen before the crashed
// thread stops waiting for it (it may be stuck behind a lock that a frozen thread holds).
// Generous: on a busy machine under Wine the box sometimes missed a 10 s limit and always
// came within a minute, and a question given up on too early loses the user's report.
inline constexpr DWORD QuestionStartLimitMs = 30000;

// Shows the "Error" box naming `moduleName` from a thread of its own, with no owner, and
// waits for the answer. The program's windows all belong to other threads, so the box's
// message loop dispatches into none of them. NotAsked when the thread could not be
// started or its box was not on screen in time: then nothing is sent.
CrashAnswer AskWhetherToSend(const char* moduleName);

// What shows the box: MessageBoxA, or a stand-in.
using QuestionBox = int(WINAPI*)(HWND owner, const char* text, const char* caption, UINT type);

// AskWhetherToSend with the box and the start limit given. The wait for the answer
// becomes unbounded only once a window of the question's thread is activated, so a box
// call that blocks before its box is shown ends the wait at the limit.
CrashAnswer AskWhetherToSendWith(const char* moduleName, QuestionBox box, DWORD startLimitMs);

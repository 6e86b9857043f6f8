// The question after a crash: may the report be sent? Asked so that nothing of the
// crashed program runs while the user reads it.
#pragma once

enum class CrashAnswer { Send, DoNotSend, NotAsked };

// How long the question's thread may take to reach its box before the crashed thread
// stops waiting for it (it may be stuck behind a lock that a frozen thread holds).
inline constexpr unsigned long QuestionStartLimitMs = 10000;

// Shows the "Error" box naming `moduleName` from a thread of its own, with no owner, and
// waits for the answer. The program's windows all belong to other threads, so the box's
// message loop dispatches into none of them. NotAsked when the thread could not be
// started or did not reach its box in time: then nothing is sent.
CrashAnswer AskWhetherToSend(const char* moduleName);

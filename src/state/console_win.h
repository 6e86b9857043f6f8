// The console of an unattended run: found or made at start-up, and the one line the run
// prints at its end.
#pragma once

// Attaches to the parent's console, or creates one (appState.consoleAllocated), and puts
// stdout, stdin and stderr on the standard handles, opening the console's devices for
// any that the process was started without.
void SetUpConsole();

// Writes `text` and CR LF to where stdout goes, every character intact: to a console as
// UTF-16, to a file or a pipe as UTF-8.
void PrintConsoleLine(const wchar_t* text);

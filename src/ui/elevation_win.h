// The shield button that restarts the program elevated, for drives a limited token
// cannot open.
#pragma once

#include <windows.h>

// Shows the shield on the button when the program runs below high integrity, and then,
// unless a command-line test is to run, posts WM_ELEVATION_HINT; else hides the button.
void SetUpElevationButton(HWND window);
// The hint WM_ELEVATION_HINT asks for: that some drives may need elevation.
void ShowElevationHint(HWND window);
// Starts an elevated copy of the program with this one's arguments and closes this one;
// the window comes back when the user refuses or the copy cannot start.
void RestartElevated(HWND window);

// The main window's beginning and end, and its reset: what is set up when it is made,
// what ends with it.
#pragma once

#include <windows.h>

// WM_INITDIALOG: places the window, gives it its icons, its graph history and its lists,
// ticks the boxes the command line asked for and starts the first drive scan.
void InitialiseMainWindow(HWND window);
// The reset button: forgets the tuned block size, selects Auto and scans the drives again.
void ResetDrives();
// The window is closed: any running test is stopped (its stop line is written first), the
// worker is told to quit, a scan still running is ended, and the dialog ends.
void CloseMainWindow(HWND window);

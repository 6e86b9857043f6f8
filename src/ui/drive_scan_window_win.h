// The drive scan as the main window runs it: the wait window over the disabled window,
// the scan thread, and the drive box filled from what the scan returned. Everything here
// runs on the window thread.
#pragma once

#include <windows.h>

#include "drives/drive_scan_win.h"

// The scan the window runs; written only by the functions below.
struct DriveScanWindow {
    DriveScanJob job;
    HANDLE thread = nullptr;
    HWND waitWindow = nullptr;
};

extern DriveScanWindow driveScan;

// Empties the list and the graph history, disables the main window's controls, shows the
// wait window and starts the scan thread. When the thread or the wait window cannot be
// made, the controls are enabled again and WM_SCAN_DONE is posted all the same, with the
// list as it is (empty), so the window is never left disabled.
void StartDriveScan();

// The scan's part of WM_SCAN_DONE: waits for the scan thread, takes the list it found,
// fills the drive box, closes the wait window, enables the controls and puts the focus
// on Reset.
void FinishDriveScan();

// For leaving the program while a scan may run: waits for the scan thread to end (it is
// the job's only user until then) and closes the wait window. Nothing to do when no
// scan runs.
void EndDriveScan();

// Empties the drive box and driveList.
void ClearDriveList();

// One line per driveList entry, with the entry's index as the item data.
void FillDriveList();

// EnumChildWindows callback: EnableWindow(child, lParam); goes on with the next child.
BOOL CALLBACK EnableChild(HWND child, LPARAM enable);

// The wait window's procedure: centres it over its owner.
INT_PTR CALLBACK WaitDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

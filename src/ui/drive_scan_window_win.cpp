/*
 * Runs a drive scan on its own thread while the main window's controls are disabled.
 * StartDriveScan prepares the job and starts the thread; the posted WM_SCAN_DONE leads to
 * FinishDriveScan, which joins the thread before touching the job's results and then fills the
 * box. A scan that could not start takes the same path with an empty list. EndDriveScan only joins
 * and closes, leaving the results untaken.
 */
#include "ui/drive_scan_window_win.h"

#include <cstring>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/window_messages.h"
#include "win32/placement_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

DriveScanWindow driveScan;

namespace {

void EnableControls(bool enable) { EnumChildWindows(appState.mainWindow, EnableChild, enable ? TRUE : FALSE); }

// The scan cannot run: the window must not wait for a thread that never comes.
void AbandonScan() {
    EnableControls(true);
    PostMessageW(appState.mainWindow, WM_SCAN_DONE, 0, 0);
}

void WaitForScanThread() {
    if (!driveScan.thread) return;
    // Blocks the window thread without handling messages, so the scan thread must post its
    // completion: a sent message would leave each waiting for the other.
    WaitForSingleObject(driveScan.thread, INFINITE);
    CloseHandle(driveScan.thread);
    // Cleared so that a second call, or one after a scan that never started, returns at once.
    driveScan.thread = nullptr;
}

void CloseWaitWindow() {
    if (driveScan.waitWindow) DestroyWindow(driveScan.waitWindow);
    driveScan.waitWindow = nullptr;
}

// Called on the scan thread when its list is complete.
void TellScanDone(void* mainWindow) { PostMessageW(static_cast<HWND>(mainWindow), WM_SCAN_DONE, 0, 0); }

// The list is the window's from here on: the scan thread has ended.
void TakeScannedDrives() {
    // Entries are appended; the list is free of old ones because StartDriveScan cleared it.
    for (const ScannedDrive& drive : driveScan.job.found) {
        DriveEntry entry{};
        CopyBounded(entry.path, drive.path);
        CopyBounded(entry.label, drive.label);
        entry.sizeBytes = drive.sizeBytes;
        driveList.push_back(entry);
    }
    appState.commandLineFileEntry = driveScan.job.commandLineFileEntry;
    driveScan.job.found.clear();
}

}  // namespace

BOOL CALLBACK EnableChild(HWND child, LPARAM enable) {
    EnableWindow(child, enable != 0);
    return TRUE;
}

INT_PTR CALLBACK WaitDialogProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CentreWindow(window);
    return TRUE;
}

void StartDriveScan() {
    graphHistory.writeIndex = 0;
    graphHistory.sampleCount = 0;
    graphHistory.testSampleCount = 0;
    ClearDriveList();
    appState.commandLineFileEntry = -1;  // a scan that cannot run lists no file
    driveScan.job.found.clear();
    driveScan.job.commandLineFileEntry = -1;
    // Takes the focus off the controls before they are disabled, so that none keeps it while
    // unable to take input.
    SetFocus(nullptr);
    EnableControls(false);

    driveScan.waitWindow = TextCreateDialog(appState.moduleInstance, IDD_WAIT, appState.mainWindow, WaitDialogProc);
    if (!driveScan.waitWindow) {
        AbandonScan();
        return;
    }
    TextSendMessage(driveScan.waitWindow, WM_SETTEXT, L"Please wait");
    TextSendMessage(GetDlgItem(driveScan.waitWindow, IDC_WAIT_MESSAGE), WM_SETTEXT, L"Scanning drives ...");

    // The job is filled in completely before the thread starts, as it belongs to that thread until
    // the join.
    driveScan.job.commandLineDrive = AsPortable(appState.commandLineDrive);
    driveScan.job.commandLineFile = AsPortable(appState.commandLineFile);
    driveScan.job.done = TellScanDone;
    driveScan.job.context = appState.mainWindow;
    driveScan.thread = StartDriveScanThread(driveScan.job);
    // The wait window stays up here until FinishDriveScan closes it.
    if (!driveScan.thread) AbandonScan();
}

void FinishDriveScan() {
    WaitForScanThread();
    TakeScannedDrives();
    FillDriveList();
    CloseWaitWindow();
    // Must come before SetFocus, because a disabled button cannot take the focus.
    EnableControls(true);
    SetFocus(GetDlgItem(appState.mainWindow, IDC_RESET));
}

void EndDriveScan() {
    WaitForScanThread();
    CloseWaitWindow();
}

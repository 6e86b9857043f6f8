#include "drives/drive_scan_win.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/app_state_win.h"
#include "app/window_messages.h"
#include "resources/resource_ids.h"
#include "win32/placement_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

void EnableControls(bool enable) { EnumChildWindows(appState.mainWindow, EnableChild, enable ? TRUE : FALSE); }

// The scan cannot run: the window must not wait for a thread that never comes.
void AbandonScan() {
    EnableControls(true);
    PostMessageW(appState.mainWindow, WM_SCAN_DONE, 0, 0);
}

void WaitForScanThread() {
    if (!appState.scanThread) return;
    WaitForSingleObject(appState.scanThread, INFINITE);
    CloseHandle(appState.scanThread);
    appState.scanThread = nullptr;
}

void CloseWaitWindow() {
    if (appState.waitWindow) DestroyWindow(appState.waitWindow);
    appState.waitWindow = nullptr;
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

DWORD WINAPI DriveScanThread(LPVOID) {
    // Until WM_SCAN_DONE is handled this thread is the only user of driveList.
    Win32DriveScanSystem system;
    std::vector<ScannedDrive> found;
    const int32_t fileEntry =
        ScanDrives(system, found, AsPortable(appState.commandLineDrive), AsPortable(appState.commandLineFile));
    for (const ScannedDrive& drive : found) {
        DriveEntry entry{};
        CopyBounded(entry.path, drive.path);
        CopyBounded(entry.label, drive.label);
        entry.sizeBytes = drive.sizeBytes;
        appState.driveList.push_back(entry);
    }
    appState.commandLineFileEntry = fileEntry;
    PostMessageW(appState.mainWindow, WM_SCAN_DONE, 0, 0);
    return 0;
}

void StartDriveScan() {
    appState.graphWriteIndex = 0;
    appState.graphSampleCount = 0;
    appState.testSampleCount = 0;
    ClearDriveList();
    appState.commandLineFileEntry = -1;  // a scan that cannot run lists no file
    SetFocus(nullptr);
    EnableControls(false);

    appState.waitWindow = TextCreateDialog(appState.moduleInstance, IDD_WAIT, appState.mainWindow, WaitDialogProc);
    if (!appState.waitWindow) {
        AbandonScan();
        return;
    }
    TextSendMessage(appState.waitWindow, WM_SETTEXT, L"Please wait");
    TextSendMessage(GetDlgItem(appState.waitWindow, IDC_WAIT_MESSAGE), WM_SETTEXT, L"Scanning drives ...");

    appState.scanThread = CreateThread(nullptr, 0, DriveScanThread, nullptr, 0, nullptr);
    if (!appState.scanThread) AbandonScan();
}

void FinishDriveScan() {
    WaitForScanThread();
    FillDriveList();
    CloseWaitWindow();
    EnableControls(true);
    SetFocus(GetDlgItem(appState.mainWindow, IDC_RESET));
}

void EndDriveScan() {
    WaitForScanThread();
    CloseWaitWindow();
}

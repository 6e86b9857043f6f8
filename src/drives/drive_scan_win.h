// The drive scan in the program: its thread, its wait window, and the drive box it fills.
// Everything but DriveScanThread runs on the window thread.
#pragma once

#include <windows.h>

#include "drives/drive_scan.h"

// Empties the list and the graph history, disables the main window's controls, shows the
// wait window and starts the scan thread. When the thread or the wait window cannot be
// made, the controls are enabled again and WM_SCAN_DONE is posted all the same, with the
// list as it is (empty), so the window is never left disabled.
void StartDriveScan();

// The scan's part of WM_SCAN_DONE: waits for the scan thread, fills the drive box,
// closes the wait window, enables the controls and puts the focus on Reset.
void FinishDriveScan();

// For leaving the program while a scan may run: waits for the scan thread to end (it is
// the list's only user until then) and closes the wait window. Nothing to do when no
// scan runs.
void EndDriveScan();

// The scan thread: probes the targets into appState.driveList, posts WM_SCAN_DONE.
DWORD WINAPI DriveScanThread(LPVOID);

// Empties the drive box and appState.driveList.
void ClearDriveList();

// One line per appState.driveList entry, with the entry's index as the item data.
void FillDriveList();

// EnumChildWindows callback: EnableWindow(child, lParam); goes on with the next child.
BOOL CALLBACK EnableChild(HWND child, LPARAM enable);

// The wait window's procedure: centres it over its owner.
INT_PTR CALLBACK WaitDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The scan's view of the system: CreateFileW, QueryTargetSize, GetVolumeInformationW,
// GetDriveTypeW, GetLogicalDrives, GetTickCount and Sleep.
class Win32DriveScanSystem : public DriveScanSystem {
public:
    Win32DriveScanSystem() = default;
    ~Win32DriveScanSystem() override { CloseTarget(); }
    Win32DriveScanSystem(const Win32DriveScanSystem&) = delete;
    Win32DriveScanSystem& operator=(const Win32DriveScanSystem&) = delete;

    ProbeOpenResult OpenForReading(const std::u16string& path) override;
    int64_t OpenTargetSize(const std::u16string& path) override;
    void CloseTarget() override;
    bool VolumeLabel(const std::u16string& path, std::u16string& label) override;
    bool IsRemoteDrive(char16_t letter) override;
    uint32_t LogicalDriveMask() override { return GetLogicalDrives(); }
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

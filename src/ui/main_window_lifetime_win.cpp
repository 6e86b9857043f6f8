/*
 * Sets up the main dialog, resets its drive choice and takes it down again. Setup stores the
 * window handle in appState, sizes the sample ring from the graph control, fills the controls and
 * ends by starting the drive scan. Closing runs the other way: test, worker, scan and drive list
 * are dealt with before the dialog itself ends.
 */
#include "ui/main_window_lifetime_win.h"

#include <cstdlib>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "state/worker_handover_win.h"
#include "ui/drive_scan_window_win.h"
#include "ui/elevation_win.h"
#include "ui/run_control_win.h"
#include "ui/settings_controls_win.h"
#include "win32/placement_win.h"

namespace {

void SetWindowIcons(HWND window) {
    HICON small = static_cast<HICON>(LoadImageW(appState.moduleInstance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                LR_DEFAULTCOLOR));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    // With a size of 0 by 0, LR_DEFAULTSIZE makes the system's standard icon size apply; the small
    // icon above has to ask for its size.
    HICON big = static_cast<HICON>(
        LoadImageW(appState.moduleInstance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

// One sample per pixel column of the graph as the window is made.
void AllocateGraphHistory(HWND window) {
    RECT graph{};
    // These are screen coordinates, which is enough here because only their difference, the width,
    // is used.
    GetWindowRect(GetDlgItem(window, IDC_GRAPH), &graph);
    graphHistory.capacity = static_cast<uint32_t>(graph.right - graph.left);
    // A control of zero width still asks for one element, as calloc of nothing may return null.
    // The zeroed memory makes unwritten slots read as a rate of 0.
    graphHistory.samples = static_cast<uint32_t*>(calloc(graphHistory.capacity ? graphHistory.capacity : 1,
                                                          sizeof(uint32_t)));
    graphHistory.warmup = static_cast<uint8_t*>(calloc(graphHistory.capacity ? graphHistory.capacity : 1, 1));
    graphHistory.writeIndex = 0;
    graphHistory.sampleCount = 0;
}

}  // namespace

void InitialiseMainWindow(HWND window) {
    // Stored first, because some of the calls below are not given the window handle.
    appState.mainWindow = window;
    CentreWindow(window);
    SetWindowIcons(window);
    UpdateStartStopCaption();
    AllocateGraphHistory(window);
    if (appState.writeZeros) CheckDlgButton(window, IDC_WRITE_ZEROS, BST_CHECKED);
    if (appState.random) CheckDlgButton(window, IDC_RANDOM, BST_CHECKED);
    FillSettingLists(window);
    SetUpElevationButton(window);
    StartDriveScan();
}

void ResetDrives() {
    appState.autoBlockSize = 0;
    // Selecting by message sends no CBN_SELCHANGE, so the tuned size is cleared explicitly above.
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, 0, 0);
    StartDriveScan();
}

void CloseMainWindow(HWND window) {
    StopTest();  // its stop line is written before the program ends
    SendWorkerCommand(Quit);
    // A scan still running owns the drive list until its thread has ended.
    EndDriveScan();
    ClearDriveList();
    // EndDialog only marks the dialog for closing; the window goes after the dialog procedure has
    // returned.
    EndDialog(window, 0);
}

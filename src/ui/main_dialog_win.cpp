/*
 * Receives the main dialog's messages and hands each to the function that does the work, so it
 * holds almost no logic of its own. Control and menu commands pass through OnCommand, which picks
 * by control id; the other cases cover window events, the timer and the program's own WM_
 * messages. Closing is posted as an IDCANCEL command, so it ends in CloseMainWindow like a cancel
 * from the keyboard.
 */
#include "ui/main_dialog_win.h"

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/window_messages.h"
#include "ui/about_dialog_win.h"
#include "ui/drop_down_rows_win.h"
#include "ui/elevation_win.h"
#include "ui/main_window_lifetime_win.h"
#include "ui/rate_graph_win.h"
#include "ui/run_control_win.h"
#include "ui/scan_done_win.h"
#include "ui/settings_controls_win.h"
#include "ui/suite_results_dialog_win.h"
#include "ui/window_dpi_win.h"

namespace {

void OnCommand(HWND window, WORD id, WORD notification) {
    // Done before the id is looked at, so a new combo box needs no case below to have its list
    // fitted.
    if (notification == CBN_DROPDOWN) FitDropDownToRows(GetDlgItem(window, id));
    switch (id) {
        case IDCANCEL: CloseMainWindow(window); break;
        case IDC_START_STOP: OnStartStop(); break;
        case IDC_DRIVE_LIST: appState.autoBlockSize = 0; break;  // the tuned size was the other drive's
        case IDC_RESET: ResetDrives(); break;
        case IDC_ABOUT: ShowAboutBox(window); break;
        case IDC_ELEVATE: RestartElevated(window); break;
        case IDM_SUITE_RESULTS: ShowSuiteResults(window); break;
        case IDC_UNITS:
            // A combo box also notifies about focus and about its list opening or closing; only a
            // changed selection may act here.
            if (notification == CBN_SELCHANGE) ChangeUnits(window);
            break;
        case IDC_MODE:
            if (notification == CBN_SELCHANGE) UpdateWriteZerosBox();
            break;
        case IDC_BURST:
        case IDC_RANDOM: OnAccessBoxClicked(window, id); break;
        default: break;
    }
}

}  // namespace

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitialiseMainWindow(window);
            // TRUE lets the system give the keyboard focus to the dialog's first control.
            return TRUE;
        case WM_CLOSE:
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return 0;
        case WM_COMMAND:
            OnCommand(window, LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_PAINT:
            PaintRateGraph(window);
            return 0;
        case WM_DPICHANGED:
            OnDialogDpiChanged(window, IDD_MAIN, wParam, lParam);
            return TRUE;
        case WM_RATE_SAMPLE:
            // The sample travels as an address inside lParam, so the RateSample must still be
            // alive when this message is handled.
            OnRateSample(reinterpret_cast<RateSample*>(lParam));
            return 0;
        case WM_SCAN_DONE:
            OnScanDone();
            return 0;
        case WM_BLOCK_SIZE_CHANGED:
            OnBlockSizeChanged(static_cast<uint32_t>(lParam));
            return 0;
        case WM_TARGET_NOT_FOUND:
            OnTargetNotFound();
            return 0;
        case WM_START_COMMAND_LINE_TEST:
            OnCommandLineStart();
            return 0;
        case WM_TARGET_OPEN_FAILED:
            OnTargetOpenFailed(static_cast<uint32_t>(lParam));
            return 0;
        case WM_TEST_FINISHED:
            OnTestFinished();
            return 0;
        case WM_ELEVATION_HINT:
            ShowElevationHint(window);
            return 0;
        default:
            return 0;
    }
}

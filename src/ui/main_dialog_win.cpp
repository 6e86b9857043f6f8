#include "ui/main_dialog_win.h"

#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "state/window_messages.h"
#include "state/worker_handover_win.h"
#include "ui/about_dialog_win.h"
#include "ui/drive_scan_window_win.h"
#include "ui/drop_down_rows_win.h"
#include "ui/rate_graph_win.h"
#include "ui/restart_arguments.h"
#include "ui/run_control_win.h"
#include "ui/scan_done_win.h"
#include "ui/settings_controls_win.h"
#include "ui/window_dpi_win.h"
#include "win32/placement_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

struct UnitChoice {
    const wchar_t* label;
    uint32_t bits;
    uint32_t base;
};

const UnitChoice unitChoices[] = {
    {L"KBytes", 0, 1024},
    {L"kBytes", 0, 1000},
    {L"Kbits", 1, 1024},
    {L"kbits", 1, 1000},
};

void SetWindowIcons(HWND window) {
    HICON small = static_cast<HICON>(LoadImageW(appState.moduleInstance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                LR_DEFAULTCOLOR));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    HICON big = static_cast<HICON>(
        LoadImageW(appState.moduleInstance, MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

void AllocateGraphHistory(HWND window) {
    RECT graph{};
    GetWindowRect(GetDlgItem(window, IDC_GRAPH), &graph);
    graphHistory.capacity = static_cast<uint32_t>(graph.right - graph.left);
    graphHistory.samples = static_cast<uint32_t*>(calloc(graphHistory.capacity ? graphHistory.capacity : 1,
                                                          sizeof(uint32_t)));
    graphHistory.writeIndex = 0;
    graphHistory.sampleCount = 0;
}

void FillSettingLists(HWND window) {
    HWND units = GetDlgItem(window, IDC_UNITS);
    for (const UnitChoice& unit : unitChoices) TextSendMessage(units, CB_ADDSTRING, unit.label);
    SendMessageW(units, CB_SETCURSEL, 2 * appState.unitBits + (appState.unitBase != 1024 ? 1 : 0), 0);

    appState.blockSizeCombo = GetDlgItem(window, IDC_BLOCK_SIZE);
    for (const BlockSizeChoice& choice : blockSizeChoices) {
        const LRESULT item = TextSendMessage(appState.blockSizeCombo, CB_ADDSTRING, AsWide(choice.label));
        SendMessageW(appState.blockSizeCombo, CB_SETITEMDATA, static_cast<WPARAM>(item), choice.bytes);
    }

    HWND modes = GetDlgItem(window, IDC_MODE);
    for (uint32_t row = 0; row < AllModeChoiceCount; ++row) {
        const LRESULT item = TextSendMessage(modes, CB_ADDSTRING, AsWide(modeChoices[row].label));
        SendMessageW(modes, CB_SETITEMDATA, static_cast<WPARAM>(item), row);
    }
}

// True when the process runs below high integrity (not elevated). Any failure counts
// as elevated, so that no button is offered that cannot help.
bool RunsBelowHighIntegrity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool below = false;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size) &&
        GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(malloc(size));
        if (label && GetTokenInformation(token, TokenIntegrityLevel, label, size, &size)) {
            PSID sid = label->Label.Sid;
            const DWORD rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
            below = rid < SECURITY_MANDATORY_HIGH_RID;
        }
        free(label);
    }
    CloseHandle(token);
    return below;
}

void SetUpElevationButton(HWND window) {
    HWND button = GetDlgItem(window, IDC_ELEVATE);
    if (!RunsBelowHighIntegrity()) {
        ShowWindow(button, SW_HIDE);
        return;
    }
    TextSendMessage(button, WM_SETTEXT, L" ");
    SendMessageW(button, BCM_SETSHIELD, 0, TRUE);
    if (appState.commandLineMode == 0) PostMessageW(window, WM_ELEVATION_HINT, 0, 0);
}

void SelectBlockSizeRow() {
    const int32_t row = FindBlockSizeRow(appState.blockSize);
    if (row >= 0) SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

void InitialiseDialog(HWND window) {
    appState.mainWindow = window;
    CentreWindow(window);
    SetWindowIcons(window);
    UpdateStartStopCaption();
    AllocateGraphHistory(window);
    if (appState.writeZeros) CheckDlgButton(window, IDC_WRITE_ZEROS, BST_CHECKED);
    if (appState.random) CheckDlgButton(window, IDC_RANDOM, BST_CHECKED);
    FillSettingLists(window);
    SetUpElevationButton(window);
    SelectBlockSizeRow();
    StartDriveScan();
}

void Reset() {
    appState.autoBlockSize = 0;
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, 0, 0);
    StartDriveScan();
}

void Exit(HWND window) {
    StopTest();  // its stop line is written before the program ends
    SendWorkerCommand(Quit);
    // A scan still running owns the drive list until its thread has ended.
    EndDriveScan();
    ClearDriveList();
    EndDialog(window, 0);
}

// The units follow at the next paint; the drive sizes at once, with the same drive kept.
void ChangeUnits(HWND window) {
    const LRESULT index = SendMessageW(GetDlgItem(window, IDC_UNITS), CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return;
    appState.unitBits = index >= 2 ? 1 : 0;
    appState.unitBase = (index % 2) != 0 ? 1000 : 1024;
    InvalidateRect(window, nullptr, FALSE);
    HWND drives = GetDlgItem(window, IDC_DRIVE_LIST);
    const LRESULT selected = SendMessageW(drives, CB_GETCURSEL, 0, 0);
    FillDriveList();
    if (selected != CB_ERR) SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Starts an elevated copy of the program and leaves; the window comes back when the
// user refuses or the copy cannot start.
void RestartElevated(HWND window) {
    ShowWindow(window, SW_HIDE);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH);
    path[MAX_PATH - 1] = L'\0';
    // The restarted program is asked what this one was asked.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < __argc; ++i) arguments.emplace_back(AsPortable(__wargv[i]));
    const std::u16string parameters = RestartParameters(arguments);
    if (TextShellExecute(L"runas", path, SW_SHOWNORMAL, AsWide(parameters.c_str())) > 32) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        ShowWindow(window, SW_SHOW);
    }
}

void OnCommand(HWND window, WORD id, WORD notification) {
    if (notification == CBN_DROPDOWN) FitDropDownToRows(GetDlgItem(window, id));
    switch (id) {
        case IDCANCEL: Exit(window); break;
        case IDC_START_STOP: OnStartStop(); break;
        case IDC_DRIVE_LIST: appState.autoBlockSize = 0; break;  // the tuned size was the other drive's
        case IDC_RESET: Reset(); break;
        case IDC_ABOUT: ShowAboutBox(window); break;
        case IDC_ELEVATE: RestartElevated(window); break;
        case IDC_UNITS:
            if (notification == CBN_SELCHANGE) ChangeUnits(window);
            break;
        case IDC_MODE:
            if (notification == CBN_SELCHANGE) UpdateWriteZerosBox();
            break;
        // Burst reads the same blocks again, random never the same twice: one or the other.
        case IDC_BURST:
            if (IsDlgButtonChecked(window, IDC_BURST) == BST_CHECKED) CheckDlgButton(window, IDC_RANDOM, BST_UNCHECKED);
            break;
        case IDC_RANDOM:
            if (IsDlgButtonChecked(window, IDC_RANDOM) == BST_CHECKED) CheckDlgButton(window, IDC_BURST, BST_UNCHECKED);
            break;
        default: break;
    }
}

}  // namespace

INT_PTR CALLBACK MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitialiseDialog(window);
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
            MessageBoxW(appState.mainWindow,
                        L"Some drives may not be available unless you elevate using the Shield icon", L"Velmora",
                        MB_ICONWARNING);
            return 0;
        default:
            return 0;
    }
}

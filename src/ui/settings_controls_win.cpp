#include "ui/settings_controls_win.h"

#include "ui/write_questions.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "win32/text_call_win.h"

namespace {

const int settingControls[] = {IDC_POSITION, IDC_RESET,       IDC_BURST, IDC_RANDOM,
                               IDC_DRIVE_LIST, IDC_MODE, IDC_DURATION, IDC_LOG_RESULTS};

}  // namespace

uint32_t SelectedModeRow() {
    HWND modes = GetDlgItem(appState.mainWindow, IDC_MODE);
    const LRESULT item = SendMessageW(modes, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return 0;
    const LRESULT row = SendMessageW(modes, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    // An unknown row must never turn into a write: it reads.
    return row >= 0 && static_cast<uint32_t>(row) < AllModeChoiceCount ? static_cast<uint32_t>(row) : 0;
}

void UpdateStartStopCaption() {
    TextSendMessage(GetDlgItem(appState.mainWindow, IDC_START_STOP), WM_SETTEXT,
                    handOver.testRunning == 1 ? L"停止" : L"开始");
}

void EnableSettings(bool enable) {
    for (int id : settingControls) EnableWindow(GetDlgItem(appState.mainWindow, id), enable);
    EnableWindow(appState.blockSizeCombo, enable);
    if (enable) {
        UpdateWriteZerosBox();
    } else {
        EnableWindow(GetDlgItem(appState.mainWindow, IDC_WRITE_ZEROS), FALSE);
    }
}

void UpdateWriteZerosBox() {
    const bool writes = WritesTarget(modeChoices[SelectedModeRow()].mode);
    EnableWindow(GetDlgItem(appState.mainWindow, IDC_WRITE_ZEROS), writes);
}

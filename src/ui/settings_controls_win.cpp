/*
 * Fills the main window's lists from the choice tables and translates between their selections and
 * the program's settings. Mode items carry their meaning as item data: a row of modeChoices, or
 * one of two special values for the suite. FillSettingLists has to run first, because it attaches
 * that data and stores the block size box's handle that EnableSettings uses. Selecting an item
 * from code sends no notice, so callers refresh dependent controls themselves.
 */
#include "ui/settings_controls_win.h"

#include <string>

#include "core/lane_buffers.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "ui/access_boxes.h"
#include "ui/drive_scan_window_win.h"
#include "ui/unit_choice.h"
#include "ui/write_questions.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

// The suite's entries in the mode list hold these instead of a row of the mode table.
constexpr LPARAM SuiteWritesItem = 0x100;
// Both suite values must stay at or above AllModeChoiceCount; below it, SelectedModeRow would take
// a suite entry for an ordinary mode.
constexpr LPARAM SuiteReadOnlyItem = 0x101;

// CB_ERR stands for no selection and equals neither suite value, so SelectedSuite then answers
// None.
LRESULT SelectedModeItemData() {
    HWND modes = GetDlgItem(appState.mainWindow, IDC_MODE);
    const LRESULT item = SendMessageW(modes, CB_GETCURSEL, 0, 0);
    return item == CB_ERR ? CB_ERR : SendMessageW(modes, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
}

// These are switched together by EnableSettings. The block size box is reached through its stored
// handle, and the write zeros box is left out because its state also depends on the mode.
const int settingControls[] = {IDC_POSITION, IDC_RESET,       IDC_BURST, IDC_RANDOM,
                               IDC_DRIVE_LIST, IDC_MODE, IDC_DURATION, IDC_LOG_RESULTS,
                               IDC_DEPTH};

}  // namespace

// A suite entry also gives 0 here, the same as a plain read, so a caller that must tell them apart
// has to ask SelectedSuite.
uint32_t SelectedModeRow() {
    HWND modes = GetDlgItem(appState.mainWindow, IDC_MODE);
    const LRESULT item = SendMessageW(modes, CB_GETCURSEL, 0, 0);
    if (item == CB_ERR) return 0;
    const LRESULT row = SendMessageW(modes, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
    // An unknown row must never turn into a write: it reads.
    return row >= 0 && static_cast<uint32_t>(row) < AllModeChoiceCount ? static_cast<uint32_t>(row) : 0;
}

SuiteChoice SelectedSuite() {
    const LRESULT data = SelectedModeItemData();
    if (data == SuiteWritesItem) return SuiteChoice::Writes;
    if (data == SuiteReadOnlyItem) return SuiteChoice::ReadOnly;
    return SuiteChoice::None;
}

void SelectSuiteMode(bool readOnly) {
    HWND modes = GetDlgItem(appState.mainWindow, IDC_MODE);
    const LRESULT wanted = readOnly ? SuiteReadOnlyItem : SuiteWritesItem;
    const LRESULT count = SendMessageW(modes, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
        // The entry is found by its data, so its place in the list does not matter. With no match
        // the selection stays as it was.
        if (SendMessageW(modes, CB_GETITEMDATA, static_cast<WPARAM>(item), 0) == wanted) {
            SendMessageW(modes, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
            return;
        }
    }
}

void UpdateStartStopCaption() {
    TextSendMessage(GetDlgItem(appState.mainWindow, IDC_START_STOP), WM_SETTEXT,
                    handOver.testRunning == 1 ? L"停止" : L"开始");
}

void EnableSettings(bool enable) {
    for (int id : settingControls) EnableWindow(GetDlgItem(appState.mainWindow, id), enable);
    EnableWindow(appState.blockSizeCombo, enable);
    if (enable) {
        // Enabling the settings does not enable this box outright: it follows the selected mode,
        // and stays grey for a read.
        UpdateWriteZerosBox();
    } else {
        EnableWindow(GetDlgItem(appState.mainWindow, IDC_WRITE_ZEROS), FALSE);
    }
}

void UpdateWriteZerosBox() {
    // A suite entry counts as row 0 here, so the box is disabled even for the suite that writes.
    const bool writes = WritesTarget(modeChoices[SelectedModeRow()].mode);
    EnableWindow(GetDlgItem(appState.mainWindow, IDC_WRITE_ZEROS), writes);
}

void FillSettingLists(HWND window) {
    HWND units = GetDlgItem(window, IDC_UNITS);
    for (const UnitChoice& unit : unitChoices) TextSendMessage(units, CB_ADDSTRING, AsWide(unit.label));
    SendMessageW(units, CB_SETCURSEL, static_cast<WPARAM>(UnitChoiceRow(appState.unitBits, appState.unitBase, appState.unitIops)), 0);

    // Kept in appState because EnableSettings and the suite's set-up reach the box through this
    // handle.
    appState.blockSizeCombo = GetDlgItem(window, IDC_BLOCK_SIZE);
    for (const BlockSizeChoice& choice : blockSizeChoices) {
        const LRESULT item = TextSendMessage(appState.blockSizeCombo, CB_ADDSTRING, AsWide(choice.label));
        SendMessageW(appState.blockSizeCombo, CB_SETITEMDATA, static_cast<WPARAM>(item), choice.bytes);
    }
    const int32_t blockRow = FindBlockSizeRow(appState.blockSize);
    // A block size that is not in the table gives a negative row, and the list is then left
    // without a selection.
    if (blockRow >= 0) SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(blockRow), 0);

    HWND modes = GetDlgItem(window, IDC_MODE);
    for (uint32_t row = 0; row < AllModeChoiceCount; ++row) {
        const LRESULT item = TextSendMessage(modes, CB_ADDSTRING, AsWide(modeChoices[row].label));
        // The data is attached to the index the list returned, so each label keeps its own table
        // row wherever the list put it.
        SendMessageW(modes, CB_SETITEMDATA, static_cast<WPARAM>(item), row);
    }
    const LRESULT suite = TextSendMessage(modes, CB_ADDSTRING, L"基准套件");
    SendMessageW(modes, CB_SETITEMDATA, static_cast<WPARAM>(suite), SuiteWritesItem);
    const LRESULT readOnlySuite = TextSendMessage(modes, CB_ADDSTRING, L"基准套件 (只读)");
    SendMessageW(modes, CB_SETITEMDATA, static_cast<WPARAM>(readOnlySuite), SuiteReadOnlyItem);

    // Row r is depth r + 1, the depth /q chose (or 1) selected.
    HWND depths = GetDlgItem(window, IDC_DEPTH);
    for (uint32_t depth = 1; depth <= MaxDepth; ++depth) {
        TextSendMessage(depths, CB_ADDSTRING, std::to_wstring(depth).c_str());
    }
    // A depth of 8 selects row 7; SelectedDepth adds the 1 back.
    SendMessageW(depths, CB_SETCURSEL, static_cast<WPARAM>(RunDepth(appState.depth) - 1), 0);
}

uint32_t SelectedDepth() {
    const LRESULT row = SendMessageW(GetDlgItem(appState.mainWindow, IDC_DEPTH), CB_GETCURSEL, 0, 0);
    // A list without a selection keeps the depth the program holds.
    if (row == CB_ERR) return RunDepth(appState.depth);
    return RunDepth(static_cast<uint32_t>(row) + 1);
}

void ChangeUnits(HWND window) {
    const LRESULT row = SendMessageW(GetDlgItem(window, IDC_UNITS), CB_GETCURSEL, 0, 0);
    // The lower bound also catches CB_ERR, when no unit is selected.
    if (row < 0 || row >= UnitChoiceCount) return;
    appState.unitBits = unitChoices[row].bits;
    appState.unitBase = unitChoices[row].base;
    appState.unitIops = unitChoices[row].iops;
    InvalidateRect(window, nullptr, FALSE);
    HWND drives = GetDlgItem(window, IDC_DRIVE_LIST);
    // The row has to be read before FillDriveList rebuilds the list with sizes in the new unit. It
    // is put back by position, which keeps the same drive as long as the refill keeps the order.
    const LRESULT selected = SendMessageW(drives, CB_GETCURSEL, 0, 0);
    FillDriveList();
    if (selected != CB_ERR) SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void OnAccessBoxClicked(HWND window, int clickedId) {
    const AccessBoxes before{IsDlgButtonChecked(window, IDC_BURST) == BST_CHECKED,
                             IsDlgButtonChecked(window, IDC_RANDOM) == BST_CHECKED};
    // Any id other than IDC_BURST is taken as the random box, so this must be called for those two
    // boxes only.
    const AccessBoxes after =
        AfterAccessBoxClicked(before, clickedId == IDC_BURST ? AccessBox::Burst : AccessBox::Random);
    // Only a box whose state differs from the one read above is written.
    if (after.burst != before.burst) CheckDlgButton(window, IDC_BURST, after.burst ? BST_CHECKED : BST_UNCHECKED);
    if (after.random != before.random) CheckDlgButton(window, IDC_RANDOM, after.random ? BST_CHECKED : BST_UNCHECKED);
}

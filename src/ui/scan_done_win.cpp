/*
 * Carries the command line's wishes into the window's controls once the drive list is filled, then
 * queues the test they ask for. The drive is chosen first, because a missing target cancels the
 * requested mode, suite and log before the later steps look at them. Each request is cleared once
 * used, so another scan does not repeat it. If the program is to exit after its test, a missing
 * target leads by a posted message to OnTargetNotFound, which prints the reason and closes the
 * window.
 */
#include "ui/scan_done_win.h"

#include <string>
#include <vector>

#include "core/exit_codes.h"
#include "core/target_failure_text.h"
#include "drives/drive_paths.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/console_win.h"
#include "state/window_messages.h"
#include "ui/drive_choice.h"
#include "ui/drive_scan_window_win.h"
#include "ui/duration_text.h"
#include "ui/settings_controls_win.h"
#include "ui/system_message_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"
#include "win32/owned_handle_win.h"

namespace {

// Gives one text for each item, an empty one where the length is zero or an error, so that a
// position in the result is also the item's position in the box. SelectDrive relies on this when
// it selects choice.item.
std::vector<std::u16string> DriveItemTexts(HWND drives) {
    std::vector<std::u16string> items;
    const LRESULT count = SendMessageW(drives, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // CB_GETLBTEXTLEN leaves out the terminating null that CB_GETLBTEXT writes: a text of 6
        // units needs a buffer of 7.
        std::wstring text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
        if (length > 0) SendMessageW(drives, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        items.emplace_back(AsPortable(text.c_str()));
    }
    return items;
}

// The box item that shows driveList[entry], or -1.
int32_t ItemOfEntry(HWND drives, int32_t entry) {
    // Without this test an entry of -1 could match CB_ERR, which is also -1, and a failed query
    // would pass for a found item.
    if (entry < 0) return -1;
    const LRESULT count = SendMessageW(drives, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        if (SendMessageW(drives, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == entry) return static_cast<int32_t>(i);
    }
    return -1;
}

void SelectDrive() {
    HWND drives = GetDlgItem(appState.mainWindow, IDC_DRIVE_LIST);
    const DriveChoice choice =
        ChooseDrive(DriveItemTexts(drives), AsPortable(appState.commandLineDrive), appState.commandLineFile[0] != L'\0',
                    ItemOfEntry(drives, appState.commandLineFileEntry));
    // SelectMode runs after this and finds neither a mode nor a suite, so it falls back to a read.
    if (choice.commandLineTargetMissing) {
        // Nothing the command line asked for is done with another target.
        appState.noConfirm = false;
        appState.logRequested = false;
        appState.commandLineMode = TestModeNone;
        appState.commandLineSuite = false;
        if (appState.exitAfterTest) PostMessageW(appState.mainWindow, WM_TARGET_NOT_FOUND, 0, 0);
    }
    // A negative item leaves the box's selection as it was.
    if (choice.item >= 0) SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(choice.item), 0);
}

void SelectMode() {
    if (appState.commandLineSuite) {
        // CB_SETCURSEL sends the window no selection-change notice, so the write zeros box has to
        // be brought up to date by hand here and at the end of the function.
        SelectSuiteMode(appState.suiteReadOnly);
        UpdateWriteZerosBox();
        return;
    }
    const TestMode wanted = appState.commandLineMode != TestModeNone ? static_cast<TestMode>(appState.commandLineMode)
                                                                    : Read;
    HWND modes = GetDlgItem(appState.mainWindow, IDC_MODE);
    for (uint32_t item = 0; item < AllModeChoiceCount; ++item) {
        const LRESULT row = SendMessageW(modes, CB_GETITEMDATA, item, 0);
        // The row comes from the item's data, not from its position in the list. The range check
        // keeps CB_ERR and the suite's special values from being used as an index into
        // modeChoices.
        if (row >= 0 && static_cast<uint32_t>(row) < AllModeChoiceCount && modeChoices[row].mode == wanted) {
            SendMessageW(modes, CB_SETCURSEL, item, 0);
            break;
        }
    }
    UpdateWriteZerosBox();
}

}  // namespace

void OnScanDone() {
    FinishDriveScan();
    SetDlgItemInt(appState.mainWindow, IDC_POSITION, appState.startPercent, FALSE);
    TextSendMessage(GetDlgItem(appState.mainWindow, IDC_DURATION), WM_SETTEXT,
                    AsWide(ScanDoneDurationText(appState.duration).c_str()));
    InvalidateRect(appState.mainWindow, nullptr, FALSE);
    // SelectDrive has to come before SelectMode and the two tests below, since it may clear the
    // flags they read.
    SelectDrive();
    SelectMode();
    if (appState.logRequested) {
        CheckDlgButton(appState.mainWindow, IDC_LOG_RESULTS, BST_CHECKED);
        appState.logRequested = false;
    }
    if (appState.commandLineMode != TestModeNone || appState.commandLineSuite) {
        // Its own message, not a press of Start: only this test (or suite) is covered by /DESTROYDATA.
        PostMessageW(appState.mainWindow, WM_START_COMMAND_LINE_TEST, 0, 0);
        // The message is only queued here, so clearing the flags does not take it back; it keeps a
        // later scan from starting the test again.
        appState.commandLineMode = TestModeNone;
        appState.commandLineSuite = false;
    }
}

// Why the command line's target cannot be opened, as the drive scan's probe met it.
std::u16string CommandLineTargetFailure() {
    const std::u16string path = appState.commandLineFile[0] != L'\0'
                                    ? std::u16string(AsPortable(appState.commandLineFile))
                                    : CommandLineDriveProbePath(AsPortable(appState.commandLineDrive));
    // An access of 0 asks for neither reading nor writing, and full sharing avoids a conflict with
    // other open handles, so the probe learns only whether the target opens.
    const OwnedHandle probe(CreateFileW(AsWide(path.c_str()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    // A target that opens now was still absent from the drive list, and the failed call's error
    // code does not exist, so it is reported as not found.
    const DWORD reason = probe.valid() ? ERROR_FILE_NOT_FOUND : GetLastError();
    return TargetFailureText(path.c_str(), reason, SystemMessageText(reason).c_str());
}

void OnTargetNotFound() {
    if (appState.exitAfterTest) {
        // A scheduled run has nobody to click a box: it says why on its output and ends.
        const std::u16string failure = CommandLineTargetFailure();
        PrintConsoleLine((L"error: " + std::wstring(AsWide(failure.c_str()))).c_str());
        // The exit code is stored before the close message is queued, so it is in place when the
        // window closes.
        appState.exitCode = ExitCannotRun;
        PostMessageW(appState.mainWindow, WM_CLOSE, 0, 0);
        return;
    }
    MessageBoxW(appState.mainWindow, L"Error opening Path specified on command line", L"Velmora", MB_ICONWARNING);
}

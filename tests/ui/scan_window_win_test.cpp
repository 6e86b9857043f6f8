/*
 * Runs the drive scan against real dialog windows made from the IDD_MAIN template, in two set-ups.
 * ScanWindow hosts the dialog with a small procedure of its own, so StartDriveScan, WM_SCAN_DONE
 * and FinishDriveScan are seen apart from the rest of the main window; MainWindowScan uses
 * MainDlgProc itself and reaches the scan through creation, Reset and Exit. Tests and scan share
 * the globals appState, driveList, driveScan and graphHistory, so the fixtures set the inputs
 * first and clean up afterwards. A scan reports its end by a message, so a test pumps messages
 * before it looks at the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drives/drive_item_text.h"
#include "resources/resource_ids.h"
#include "shared/wine_drive_links.h"
#include "state/app_state_win.h"
#include "state/drive_list.h"
#include "state/graph_history.h"
#include "state/hand_over_state_win.h"
#include "state/window_messages.h"
#include "ui/drive_scan_window_win.h"
#include "ui/main_dialog_win.h"

namespace {

// Raised by ScanHostProc and read by the pump conditions, which can be lambdas without captures
// because this is a global. SetUp puts it back to 0, so a count belongs to one test.
int scanDoneCount = 0;

// Stands in for the main window: only the scan's own handling of WM_SCAN_DONE.
INT_PTR CALLBACK ScanHostProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        // WM_INITDIALOG is sent while the dialog is being created, so this is set before
        // CreateHost returns; TearDown finds the window to destroy here.
        appState.mainWindow = window;
        return TRUE;
    }
    if (message == WM_SCAN_DONE) {
        ++scanDoneCount;
        FinishDriveScan();
        return TRUE;
    }
    return FALSE;
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

// CB_GETLBTEXT is not told the buffer's size, so an item must fit in 255 characters and the
// terminator. For an item that does not exist the text stays empty.
std::wstring ItemText(HWND box, int item) {
    wchar_t text[256] = L"";
    SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
}

// True when all six controls are in the state asked for, so a call with false means that all are
// disabled, not just some. A control missing from the window counts as disabled.
bool AllControlsEnabled(HWND window, bool enabled) {
    for (int id : {IDC_DRIVE_LIST, IDC_RESET, IDC_ERRORS, IDC_BLOCK_SIZE, IDC_START_STOP, IDC_UNITS}) {
        if ((IsWindowEnabled(GetDlgItem(window, id)) != FALSE) != enabled) return false;
    }
    return true;
}

class ScanWindow : public ::testing::Test {
protected:
    void SetUp() override {
        appState.moduleInstance = GetModuleHandleW(nullptr);
        appState.unitBase = 1024;
        appState.commandLineDrive[0] = L'\0';
        appState.commandLineFile[0] = L'\0';
        scanDoneCount = 0;
    }
    void TearDown() override {
        if (appState.mainWindow) DestroyWindow(appState.mainWindow);
        appState.mainWindow = nullptr;
        driveList.clear();
        // One test points this at kernel32.dll; left so, later dialogs would be looked up in the
        // wrong module.
        appState.moduleInstance = GetModuleHandleW(nullptr);
    }
    HWND CreateHost() {
        return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, ScanHostProc, 0);
    }
};

TEST_F(ScanWindow, WaitWindowStandsOverTheDisabledWindowExactlyAsLongAsTheScan) {
    wcscpy(appState.commandLineDrive, L"C:");
    HWND main = CreateHost();
    ASSERT_TRUE(main);
    // Values other than 0, so that the zeros expected below show that StartDriveScan cleared the
    // history.
    graphHistory.sampleCount = 7;
    graphHistory.testSampleCount = 3;
    graphHistory.writeIndex = 5;

    StartDriveScan();
    // Kept in a local because driveScan.waitWindow is null after the scan, and the old handle is
    // still needed to show that the window is gone.
    HWND wait = driveScan.waitWindow;
    ASSERT_TRUE(IsWindow(wait));
    EXPECT_TRUE(driveScan.thread);
    EXPECT_TRUE(IsWindowVisible(wait));
    EXPECT_EQ(GetWindow(wait, GW_OWNER), main);
    EXPECT_EQ(WindowText(wait), L"Please wait");
    EXPECT_EQ(WindowText(GetDlgItem(wait, IDC_WAIT_MESSAGE)), L"Scanning drives ...");
    EXPECT_TRUE(AllControlsEnabled(main, false));
    EXPECT_EQ(graphHistory.sampleCount, 0u);
    EXPECT_EQ(graphHistory.testSampleCount, 0u);
    EXPECT_EQ(graphHistory.writeIndex, 0);

    // Centred over the main window.
    RECT waitRect{}, mainRect{};
    GetWindowRect(wait, &waitRect);
    GetWindowRect(main, &mainRect);
    // Sideways the centres may differ by 16 px; up and down the wait window's centre need only lie
    // within the main window.
    EXPECT_NEAR((waitRect.left + waitRect.right) / 2, (mainRect.left + mainRect.right) / 2, 16);
    EXPECT_GT((waitRect.top + waitRect.bottom) / 2, mainRect.top);
    EXPECT_LT((waitRect.top + waitRect.bottom) / 2, mainRect.bottom);

    ASSERT_TRUE(PumpMessagesUntil([] { return scanDoneCount > 0; }));
    EXPECT_EQ(scanDoneCount, 1);
    EXPECT_FALSE(IsWindow(wait));
    EXPECT_EQ(driveScan.waitWindow, nullptr);
    EXPECT_EQ(driveScan.thread, nullptr);
    EXPECT_TRUE(AllControlsEnabled(main, true)) << "the errors field, created disabled, too";
    EXPECT_EQ(GetFocus(), GetDlgItem(main, IDC_RESET));
}

TEST_F(ScanWindow, DriveBoxHoldsOneItemPerEntryWithItsIndex) {
    WineDriveLinks links;
    ASSERT_TRUE(links.Ready());
    wcscpy(appState.commandLineDrive, L"V:");
    wcscpy(appState.commandLineFile, links.FilePath().c_str());
    HWND main = CreateHost();
    ASSERT_TRUE(main);
    StartDriveScan();
    ASSERT_TRUE(PumpMessagesUntil([] { return scanDoneCount > 0; }));

    ASSERT_EQ(driveList.size(), 2u);
    HWND box = GetDlgItem(main, IDC_DRIVE_LIST);
    ASSERT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 2);
    for (int i = 0; i < 2; ++i) {
        const DriveEntry& entry = driveList[static_cast<size_t>(i)];
        const std::u16string expected =
            DriveItemText(reinterpret_cast<const char16_t*>(entry.path),
                          reinterpret_cast<const char16_t*>(entry.label), entry.sizeBytes, 1024);
        EXPECT_EQ(ItemText(box, i), std::wstring(expected.begin(), expected.end()));
        // The item's data is its index in driveList, which leads from a choice in the box back to
        // the entry.
        EXPECT_EQ(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), i);
    }
    EXPECT_EQ(ItemText(box, 0).substr(0, 3), L"V: ");
    EXPECT_EQ(ItemText(box, 1), links.FilePath() + L" (1024.0 KB)");  // 1 MiB: exactly 1024 squared
    EXPECT_EQ(appState.commandLineFileEntry, 1) << "the entry the file's own probe added";

    // The sizes follow the unit base.
    appState.unitBase = 1000;
    // Works from the entries already held, without a new scan: 1048576 bytes over 1000 squared is
    // about 1.05, shown as 1.0.
    FillDriveList();
    EXPECT_EQ(ItemText(box, 1), links.FilePath() + L" (1.0 mB)");

    // A new scan starts from an empty list and an empty box.
    StartDriveScan();
    EXPECT_TRUE(driveList.empty());
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 0);
    // The first scan left the count at 1, so a wait for more than 0 would be over before the
    // second scan had ended.
    ASSERT_TRUE(PumpMessagesUntil([] { return scanDoneCount > 1; }));
    EXPECT_EQ(driveList.size(), 2u);
}

TEST_F(ScanWindow, ScanThatCannotShowItsWaitWindowStillEndsWithWmScanDone) {
    HWND main = CreateHost();
    ASSERT_TRUE(main);
    // A module without the wait window's template: the dialog cannot be made.
    appState.moduleInstance = GetModuleHandleW(L"kernel32.dll");
    StartDriveScan();
    // Looked at before any message is pumped here: the failed start has already undone its own
    // changes when StartDriveScan returns, and does not leave that to WM_SCAN_DONE.
    EXPECT_EQ(driveScan.waitWindow, nullptr);
    EXPECT_EQ(driveScan.thread, nullptr);
    EXPECT_TRUE(AllControlsEnabled(main, true)) << "never left disabled";
    ASSERT_TRUE(PumpMessagesUntil([] { return scanDoneCount > 0; }));
    EXPECT_TRUE(driveList.empty());
    EXPECT_EQ(SendMessageW(GetDlgItem(main, IDC_DRIVE_LIST), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(main, IDC_RESET));
}

// The real main window: its initialisation scans, Reset scans again, Exit waits.
class MainWindowScan : public ::testing::Test {
protected:
    void SetUp() override {
        appState.moduleInstance = GetModuleHandleW(nullptr);
        appState.unitBase = 1024;
        appState.blockSize = 0;
        appState.commandLineDrive[0] = L'\0';
        appState.commandLineFile[0] = L'\0';
        // No worker here: Quit is acknowledged in advance.
        handOver.commandEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Auto-reset and created signalled: one wait for the acknowledgement passes at once and
        // uses it up, so a second wait in the same test would block.
        handOver.ackEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    }
    void TearDown() override {
        // The Exit test may have closed the window already. Where it still stands it goes first,
        // while the samples and the events that its procedure may use still exist.
        if (IsWindow(main_)) DestroyWindow(main_);
        appState.mainWindow = nullptr;
        free(graphHistory.samples);
        graphHistory.samples = nullptr;
        driveList.clear();
        CloseHandle(handOver.commandEvent);
        CloseHandle(handOver.ackEvent);
        handOver.commandEvent = handOver.ackEvent = nullptr;
    }
    void Open() {
        main_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDlgProc, 0);
    }
    HWND main_ = nullptr;
};

TEST_F(MainWindowScan, InitialisationScansAndResetScansAgainFromAuto) {
    wcscpy(appState.commandLineDrive, L"C:");
    Open();
    ASSERT_TRUE(main_);
    EXPECT_TRUE(IsWindow(driveScan.waitWindow)) << "the first scan starts with the window";
    ASSERT_TRUE(PumpMessagesUntil([] { return driveScan.waitWindow == nullptr; }));
    HWND box = GetDlgItem(main_, IDC_DRIVE_LIST);
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(ItemText(box, 0).substr(0, 3), L"C: ");

    // CB_SETCURSEL sends the dialog no selection notice, so this and the next line only set up a
    // state that Reset has to undo.
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, 5, 0);
    appState.autoBlockSize = 1 << 20;
    SendMessageW(main_, WM_COMMAND, IDC_RESET, 0);
    EXPECT_EQ(appState.autoBlockSize, 0u);
    EXPECT_EQ(SendMessageW(appState.blockSizeCombo, CB_GETCURSEL, 0, 0), 0) << "Auto";
    EXPECT_TRUE(IsWindow(driveScan.waitWindow));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main_, IDC_RESET)));
    ASSERT_TRUE(PumpMessagesUntil([] { return driveScan.waitWindow == nullptr; }));
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 1);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main_, IDC_RESET)));
}

TEST_F(MainWindowScan, ExitDuringTheScanWaitsForTheScanThreadBeforeEmptyingTheList) {
    // The full scan: Z: alone keeps it busy for about two seconds under Wine.
    Open();
    ASSERT_TRUE(main_);
    HANDLE thread = nullptr;
    // Exit clears driveScan.thread, so the test needs a handle of its own to ask about the thread
    // afterwards.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), driveScan.thread, GetCurrentProcess(), &thread, SYNCHRONIZE,
                                FALSE, 0));
    HWND wait = driveScan.waitWindow;
    SendMessageW(main_, WM_COMMAND, IDCANCEL, 0);
    // A timeout of 0 asks without waiting: the result is WAIT_OBJECT_0 only if the thread had
    // already ended when the Exit command returned.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "Exit returned before the scan ended";
    EXPECT_EQ(driveScan.thread, nullptr);
    EXPECT_FALSE(IsWindow(wait));
    EXPECT_TRUE(driveList.empty());
    CloseHandle(thread);
}

}  // namespace

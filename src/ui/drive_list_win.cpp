/*
 * Keeps the drive box's lines tied to driveList: each line carries its entry's index as item data,
 * so a selection leads back to the entry wherever the box placed the line.
 */
#include <string>

#include "drives/drive_item_text.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/drive_list.h"
#include "ui/drive_scan_window_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

void ClearDriveList() {
    SendMessageW(GetDlgItem(appState.mainWindow, IDC_DRIVE_LIST), CB_RESETCONTENT, 0, 0);
    driveList.clear();
}

void FillDriveList() {
    HWND box = GetDlgItem(appState.mainWindow, IDC_DRIVE_LIST);
    SendMessageW(box, CB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < driveList.size(); ++i) {
        const DriveEntry& entry = driveList[i];
        const std::u16string text = DriveItemText(AsPortable(entry.path), AsPortable(entry.label), entry.sizeBytes,
                                                  appState.unitBase);
        const LRESULT item = TextSendMessage(box, CB_ADDSTRING, AsWide(text.c_str()));
        // A negative result is CB_ERR or CB_ERRSPACE: no line was added, so there is none to tag.
        if (item >= 0) SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    }
}

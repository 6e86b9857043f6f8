// A drop-down list of the main window, sized to its rows as it drops.
#include <windows.h>

#include <gtest/gtest.h>

#include "resources/resource_ids.h"
#include "ui/drop_down_rows_win.h"

namespace {

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct MainDialog {
    MainDialog()
        : window(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, PlainDialogProc, 0)) {}
    ~MainDialog() {
        if (window) DestroyWindow(window);
    }
    HWND window;
};

TEST(DropDownRows, TheDroppedListShowsItsRowsWholeUpToThirty) {
    MainDialog dialog;
    ASSERT_NE(dialog.window, nullptr);
    HWND box = GetDlgItem(dialog.window, IDC_DRIVE_LIST);
    ASSERT_TRUE(GetWindowLongW(box, GWL_STYLE) & CBS_NOINTEGRALHEIGHT);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(box, &info));

    struct Case {
        int items;
        int rowsShown;
    };
    // Past thirty rows the list scrolls. Growing and shrinking in turn, so that each
    // size is set from the one before.
    for (const Case& c : {Case{1, 1}, Case{16, 16}, Case{40, 30}, Case{3, 3}, Case{30, 30}}) {
        SendMessageW(box, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < c.items; ++i) SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"C:\\ [disk]"));
        FitDropDownToRows(box);
        SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
        RECT inner{};
        GetClientRect(info.hwndList, &inner);
        const LRESULT rowHeight = SendMessageW(box, CB_GETITEMHEIGHT, 0, 0);
        EXPECT_EQ(inner.bottom - inner.top, c.rowsShown * rowHeight) << c.items << " items";
        SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
    }
}

}  // namespace

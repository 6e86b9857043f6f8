#include "ui/drop_down_rows_win.h"

namespace {

// The most rows a dropped list shows before it scrolls: CB_GETMINVISIBLE's default.
constexpr LRESULT MostRowsShown = 30;

}  // namespace

// Integral height costs the window's start under Wine: while a combo box is created and
// given its font, its hidden list (a top-level window there, with an X window behind it)
// is sized down to whole rows and back up again four times over, each a round trip to
// the X server; without it the list keeps the size it was made with (docs/performance.md).
void FitDropDownToRows(HWND comboBox) {
    LRESULT rows = SendMessageW(comboBox, CB_GETCOUNT, 0, 0);
    if (rows < 1) rows = 1;
    if (rows > MostRowsShown) rows = MostRowsShown;
    const LRESULT rowHeight = SendMessageW(comboBox, CB_GETITEMHEIGHT, 0, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (rowHeight <= 0 || !GetComboBoxInfo(comboBox, &info) || !info.hwndList) return;
    RECT field{};
    RECT listOuter{};
    RECT listInner{};
    GetWindowRect(comboBox, &field);
    GetWindowRect(info.hwndList, &listOuter);
    GetClientRect(info.hwndList, &listInner);
    const LONG listFrame = (listOuter.bottom - listOuter.top) - (listInner.bottom - listInner.top);
    // Windows shrinks a list taller than its rows to them; Wine 8 does not, and gives the
    // list one pixel less of the box's height than Windows: the pixel more is for Wine.
    const LONG height = (field.bottom - field.top) + static_cast<LONG>(rows * rowHeight) + listFrame + 1;
    SetWindowPos(comboBox, nullptr, 0, 0, field.right - field.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

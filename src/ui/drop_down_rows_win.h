#pragma once

#include <windows.h>

// The main window's drop-down lists are made without integral height, so a list's
// height is its combo box's: this gives the box the height that shows every row of its
// list whole, up to 30 rows, as an integral-height list would. Called as the list is
// about to drop, so it follows the rows the list holds then.
void FitDropDownToRows(HWND comboBox);

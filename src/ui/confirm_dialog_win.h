// The dialog in which the user types the phrase that lets a write test destroy a device's
// contents.
#pragma once

#include <windows.h>

// Lets the user confirm a write test on `targetPath`; true only when OK was pressed with
// the phrase typed. A dialog that cannot be shown counts as no.
bool ConfirmDestroyingData(HWND owner, const wchar_t* targetPath);

INT_PTR CALLBACK ConfirmDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The DPI a window is shown at, and a dialog's answer to a change of it. The DPI
// functions are looked up at run time: the program also starts where they are missing.
#pragma once

#include <windows.h>

#include <cstdint>

// The window's DPI: GetDpiForWindow where the system has it, else the DPI of the
// window's device context (the system's DPI).
uint32_t WindowDpi(HWND window);

// WM_DPICHANGED of a dialog made from the template `templateId` of its module: a font of
// the template's face and size at the new DPI for every control, each control placed
// where the template puts it at that font, and the window moved to the rectangle the
// system suggests, all drawn again. The dialog keeps the font until it is destroyed.
void OnDialogDpiChanged(HWND dialog, WORD templateId, WPARAM wParam, LPARAM lParam);

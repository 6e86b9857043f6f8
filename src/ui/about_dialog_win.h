// The About box: the program's version, its notice, and a link to its site.
#pragma once

#include <windows.h>

// Opens the program's site; by default in the user's browser. A test replaces it to see
// the link followed without starting a browser.
using OpenSiteFn = void (*)(const wchar_t* url);
extern OpenSiteFn aboutOpenSite;

// Shows the About box over `owner` until the user closes it.
void ShowAboutBox(HWND owner);

INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

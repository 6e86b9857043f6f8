// The results of the standard suite in the window: the table in a fixed-pitch font, a
// button that copies it as text, one that loads an earlier suite's JSON report to show
// beside it, and Close.
#pragma once

#include <windows.h>

#include "log/suite_report.h"

// What the dialog shows: the suite that ended and the earlier report it is compared with
// (null: none yet). Both outlive the dialog.
struct SuiteResultsInput {
    const SuiteReport* now;
    const SuiteReport* earlier;
};

// The dialog procedure of IDD_SUITE_RESULTS; lParam of WM_INITDIALOG is a SuiteResultsInput*.
INT_PTR CALLBACK SuiteResultsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The table's text as the dialog shows and copies it: its lines, each ended by CR LF.
std::wstring SuiteTableText(const SuiteReport& now, const SuiteReport* earlier);

// The last suite's results, modal, owned by `owner`; nothing when no suite has ended.
void ShowSuiteResults(HWND owner);

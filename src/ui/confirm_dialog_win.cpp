/*
 * Runs a modal dialog that names the target and accepts only the typed phrase.
 * ConfirmDestroyingData passes the path in through the dialog's creation parameter, and the
 * procedure hands the answer back through EndDialog: 1 for a confirmed phrase, 0 for everything
 * else. The wording and the comparison come from ConfirmMessage and PhraseConfirms.
 */
#include "ui/confirm_dialog_win.h"

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "ui/confirm_phrase.h"
#include "ui/window_dpi_win.h"
#include "win32/placement_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr int MessageUnits = 256;
constexpr int PhraseUnits = 64;

// The control's own text is the template: it is read, filled in and written back, so the tokens
// are gone after the first call.
void ShowMessage(HWND window, const wchar_t* targetPath) {
    wchar_t templateText[MessageUnits] = {};
    HWND message = GetDlgItem(window, IDC_CONFIRM_MESSAGE);
    TextGetWindowText(message, templateText, MessageUnits);
    const std::u16string text = ConfirmMessage(AsPortable(templateText), AsPortable(targetPath));
    TextSendMessage(message, WM_SETTEXT, AsWide(text.c_str()));
}

bool TypedPhraseConfirms(HWND window) {
    wchar_t typed[PhraseUnits] = {};
    TextGetWindowText(GetDlgItem(window, IDC_CONFIRM_PHRASE), typed, PhraseUnits);
    return PhraseConfirms(AsPortable(typed));
}

}  // namespace

INT_PTR CALLBACK ConfirmDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            CentreWindow(window);
            // lParam is the path pointer given to DialogBoxParamW; it stays valid because that
            // call does not return before the dialog closes.
            ShowMessage(window, reinterpret_cast<const wchar_t*>(lParam));
            return FALSE;
        case WM_COMMAND:
            // A wrong phrase is not asked for again: it refuses, as Cancel does.
            if (LOWORD(wParam) == IDOK) EndDialog(window, TypedPhraseConfirms(window) ? 1 : 0);
            if (LOWORD(wParam) == IDCANCEL) EndDialog(window, 0);
            return FALSE;
        case WM_CLOSE:
            // Closing the window takes the same route as Cancel and so ends with 0.
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return FALSE;
        case WM_DPICHANGED:
            OnDialogDpiChanged(window, IDD_CONFIRM, wParam, lParam);
            return TRUE;
        default:
            return FALSE;
    }
}

bool ConfirmDestroyingData(HWND owner, const wchar_t* targetPath) {
    // Comparing with 1 also turns DialogBoxParamW's failure results, 0 and -1, into a refusal.
    return DialogBoxParamW(appState.moduleInstance, MAKEINTRESOURCEW(IDD_CONFIRM), owner, ConfirmDialogProc,
                           reinterpret_cast<LPARAM>(targetPath)) == 1;
}

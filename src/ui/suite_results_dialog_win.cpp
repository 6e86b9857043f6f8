#include "ui/suite_results_dialog_win.h"

#include <commdlg.h>

#include <cstring>
#include <new>
#include <string>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "ui/dpi_scale.h"
#include "ui/suite_control_win.h"
#include "ui/system_message_win.h"
#include "ui/window_dpi_win.h"
#include "win32/placement_win.h"
#include "win32/utf16_win.h"

namespace {

// The table's columns line up only in a font whose characters are all as wide.
constexpr uint32_t TablePoints = 9;
const wchar_t TableFace[] = L"Courier New";
constexpr DWORD PickedPathUnits = 1024;

// What one open results dialog keeps (DWLP_USER): its own copy of a report loaded to
// compare with, and the table's font.
struct ResultsView {
    const SuiteReport* now = nullptr;
    const SuiteReport* earlier = nullptr;
    SuiteReport loaded;
    HFONT font = nullptr;  // owned
};

ResultsView* ViewOf(HWND window) { return reinterpret_cast<ResultsView*>(GetWindowLongPtrW(window, DWLP_USER)); }

// Made again at every DPI the dialog is shown at (the window may not report the new one
// yet while it is told of the change): the change gives every control the dialog's own
// font, which is not of fixed pitch.
void SetTableFont(HWND window, ResultsView* view, uint32_t dpi) {
    HFONT font = CreateFontW(FontHeightForDpi(TablePoints, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                             FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             FIXED_PITCH | FF_MODERN, TableFace);
    if (!font) return;
    SendDlgItemMessageW(window, IDC_SUITE_TABLE, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (view->font) DeleteObject(view->font);
    view->font = font;
}

void ShowTable(HWND window, const ResultsView& view) {
    SetDlgItemTextW(window, IDC_SUITE_TABLE, SuiteTableText(*view.now, view.earlier).c_str());
}

// The table as text on the clipboard; false when the clipboard could not be had.
bool CopyTable(HWND window, const ResultsView& view) {
    const std::wstring text = SuiteTableText(*view.now, view.earlier);
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return false;
    void* data = GlobalLock(block);
    if (!data) {
        GlobalFree(block);
        return false;
    }
    memcpy(data, text.c_str(), bytes);
    GlobalUnlock(block);
    if (!OpenClipboard(window)) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    // Once the clipboard has taken the block it is the clipboard's.
    const bool taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!taken) GlobalFree(block);
    return taken;
}

// The user picks an earlier suite's JSON file; the table then shows it beside this one.
// One that does not read is said in a box, and the table stays as it was.
void CompareWithFile(HWND window, ResultsView* view) {
    wchar_t path[PickedPathUnits] = {};
    OPENFILENAMEW choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = window;
    choice.lpstrFilter = L"JSON (*.json)\0*.json\0所有文件 (*.*)\0*.*\0";
    choice.lpstrFile = path;
    choice.nMaxFile = PickedPathUnits;
    choice.lpstrTitle = L"比较";
    choice.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&choice)) return;  // cancelled
    SuiteReport earlier;
    std::wstring error;
    if (!ReadSuiteReportFile(path, &earlier, &error)) {
        MessageBoxW(window, error.c_str(), L"Velmora", MB_ICONWARNING);
        return;
    }
    view->loaded = std::move(earlier);
    view->earlier = &view->loaded;
    ShowTable(window, *view);
}

void Initialise(HWND window, const SuiteResultsInput* input) {
    auto* view = new (std::nothrow) ResultsView{};
    if (!view || !input || !input->now) {
        delete view;
        EndDialog(window, 0);
        return;
    }
    view->now = input->now;
    view->earlier = input->earlier;
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(view));
    CentreWindow(window);
    SetTableFont(window, view, WindowDpi(window));
    ShowTable(window, *view);
}

void Close(HWND window) { EndDialog(window, 0); }

}  // namespace

std::wstring SuiteTableText(const SuiteReport& now, const SuiteReport* earlier) {
    std::wstring text;
    for (const std::u16string& line : SuiteTableLines(now, earlier)) {
        text += AsWide(line.c_str());
        text += L"\r\n";
    }
    return text;
}

INT_PTR CALLBACK SuiteResultsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Initialise(window, reinterpret_cast<const SuiteResultsInput*>(lParam));
            // Not the table: the dialog manager would select all its text on the way in.
            SetFocus(GetDlgItem(window, IDCANCEL));
            return FALSE;
        case WM_COMMAND: {
            ResultsView* view = ViewOf(window);
            switch (LOWORD(wParam)) {
                case IDC_SUITE_COPY:
                    if (view && !CopyTable(window, *view)) {
                        MessageBoxW(window, (L"The table could not be copied: " +
                                             std::wstring(AsWide(SystemMessageText(GetLastError()).c_str())))
                                                .c_str(),
                                    L"Velmora", MB_ICONWARNING);
                    }
                    break;
                case IDC_SUITE_COMPARE:
                    if (view) CompareWithFile(window, view);
                    break;
                case IDCANCEL: Close(window); break;
                default: break;
            }
            return TRUE;
        }
        case WM_CLOSE:
            Close(window);
            return TRUE;
        case WM_DPICHANGED:
            OnDialogDpiChanged(window, IDD_SUITE_RESULTS, wParam, lParam);
            if (ResultsView* view = ViewOf(window)) SetTableFont(window, view, LOWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            if (ResultsView* view = ViewOf(window)) {
                SetWindowLongPtrW(window, DWLP_USER, 0);
                if (view->font) DeleteObject(view->font);
                delete view;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void ShowSuiteResults(HWND owner) {
    if (!HasFinishedSuite()) return;
    const SuiteResultsInput input{&FinishedSuite(), FinishedSuiteEarlier()};
    DialogBoxParamW(appState.moduleInstance, MAKEINTRESOURCEW(IDD_SUITE_RESULTS), owner, SuiteResultsDialogProc,
                    reinterpret_cast<LPARAM>(&input));
}

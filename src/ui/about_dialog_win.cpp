#include "ui/about_dialog_win.h"

#include <windowsx.h>

#include <cstdlib>
#include <new>
#include <string>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "ui/about_text.h"
#include "ui/window_dpi_win.h"
#include "win32/placement_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr DWORD ModulePathUnits = 260;

void OpenSiteInBrowser(const wchar_t* url) { TextShellExecute(L"OPEN", url, SW_SHOW); }

// What one open About box keeps while it is open: it lives in the dialog (DWLP_USER),
// so two boxes never share it.
struct AboutBox {
    RECT linkRect;   // the link, in the dialog's client coordinates
    HFONT linkFont;  // the link control's font, underlined; owned
};

AboutBox* BoxOf(HWND window) { return reinterpret_cast<AboutBox*>(GetWindowLongPtrW(window, DWLP_USER)); }

struct FileVersion {
    uint32_t ms;
    uint32_t ls;
};

// The version resource of the running program's file; 0.0.0.0 when there is none.
FileVersion ProgramFileVersion() {
    FileVersion version{};
    wchar_t path[ModulePathUnits] = {};
    GetModuleFileNameW(nullptr, path, ModulePathUnits);
    path[ModulePathUnits - 1] = L'\0';
    const DWORD size = TextVersionInfoSize(path);
    if (size == 0) return version;
    void* block = malloc(size);
    if (!block) return version;
    void* value = nullptr;
    UINT length = 0;
    if (TextVersionInfo(path, size, block) && VerQueryValueA(block, "\\", &value, &length) && value &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        version = {fixed->dwFileVersionMS, fixed->dwFileVersionLS};
    }
    free(block);
    return version;
}

void FillVersion(HWND window) {
    HWND text = GetDlgItem(window, IDC_ABOUT_TEXT);
    wchar_t templateText[AboutTextUnits] = {};
    TextGetWindowText(text, templateText, AboutTextUnits);
    const FileVersion version = ProgramFileVersion();
    const std::u16string filled = AboutVersionText(AsPortable(templateText), version.ms, version.ls);
    TextSendMessage(text, WM_SETTEXT, AsWide(filled.c_str()));
}

HFONT CreateLinkFont(HWND window, HWND link) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0));
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW description{};
    if (!GetObjectW(font, sizeof description, &description)) return nullptr;
    description.lfUnderline = TRUE;
    return CreateFontIndirectW(&description);
}

// Where the link is and its underlined font, from the link control as it is laid out
// now: at the start, and again after a change of DPI gave it another place and font.
void TakeLinkFromControl(HWND window, AboutBox& box) {
    HWND link = GetDlgItem(window, IDC_ABOUT_LINK);
    GetWindowRect(link, &box.linkRect);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&box.linkRect), 2);
    HFONT previous = box.linkFont;
    box.linkFont = CreateLinkFont(window, link);
    // The link is drawn with this font: some systems' statics select their own font after
    // asking for their colours, so selecting it there alone may leave it without underline.
    if (box.linkFont) SendMessageW(link, WM_SETFONT, reinterpret_cast<WPARAM>(box.linkFont), FALSE);
    if (previous) DeleteObject(previous);
}

void InitialiseBox(HWND window) {
    CentreWindow(window);
    FillVersion(window);
    auto* box = new (std::nothrow) AboutBox{};
    if (!box) return;  // the box still shows and closes; only the link is dead
    TakeLinkFromControl(window, *box);
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(box));
}

void OnAboutDpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
    OnDialogDpiChanged(window, IDD_ABOUT, wParam, lParam);
    if (AboutBox* box = BoxOf(window)) TakeLinkFromControl(window, *box);
}

void ReleaseBox(HWND window) {
    AboutBox* box = BoxOf(window);
    if (!box) return;
    SetWindowLongPtrW(window, DWLP_USER, 0);
    if (box->linkFont) DeleteObject(box->linkFont);
    delete box;
}

bool InLink(HWND window, LPARAM position) {
    const AboutBox* box = BoxOf(window);
    const POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    return box && PtInRect(&box->linkRect, point);
}

INT_PTR LinkColours(HWND window, HDC dc) {
    const AboutBox* box = BoxOf(window);
    if (box && box->linkFont) SelectObject(dc, box->linkFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
}

}  // namespace

OpenSiteFn aboutOpenSite = OpenSiteInBrowser;

INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitialiseBox(window);
            return TRUE;
        case WM_CTLCOLORSTATIC:
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_ABOUT_LINK) return FALSE;
            return LinkColours(window, reinterpret_cast<HDC>(wParam));
        case WM_MOUSEMOVE:
            if (InLink(window, lParam)) SetCursor(LoadCursorW(nullptr, IDC_HELP));
            return FALSE;
        case WM_LBUTTONDOWN:
            if (InLink(window, lParam)) PostMessageW(window, WM_COMMAND, IDC_ABOUT_LINK, 0);
            return FALSE;
        case WM_COMMAND:
            // Whether the site could be opened is not reported: the box stays as it is.
            if (LOWORD(wParam) == IDC_ABOUT_LINK) aboutOpenSite(AsWide(AboutSiteUrl));
            if (LOWORD(wParam) == IDCANCEL) EndDialog(window, 0);
            return TRUE;
        case WM_CLOSE:
            SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        case WM_DPICHANGED:
            OnAboutDpiChanged(window, wParam, lParam);
            return TRUE;
        case WM_DESTROY:
            ReleaseBox(window);
            return FALSE;
        default:
            return FALSE;
    }
}

void ShowAboutBox(HWND owner) {
    DialogBoxParamW(appState.moduleInstance, MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutDialogProc, 0);
}

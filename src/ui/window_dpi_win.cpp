#include "ui/window_dpi_win.h"

#include <commctrl.h>

#include <cwchar>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/dpi_scale.h"
#include "win32/utf16_win.h"

namespace {

constexpr UINT_PTR FontOwnerSubclassId = 0x44504946;  // one per window; the number names nothing
constexpr int DialogChangeBehaviourDisableAll = 0x0001;  // DDC_DISABLE_ALL
const wchar_t Alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

template <typename Function>
Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32");
    if (!user32) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

// Windows 10 lays a dialog out again by itself when its DPI changes; the program does it
// here instead, the same on every system, so that the two never both move the controls.
void TakeOverDialogScaling(HWND dialog) {
    using SetDialogBehaviourFn = BOOL(WINAPI*)(HWND, int, int);
    if (auto set = User32Function<SetDialogBehaviourFn>("SetDialogDpiChangeBehavior")) {
        set(dialog, DialogChangeBehaviourDisableAll, DialogChangeBehaviourDisableAll);
    }
}

// The dialog's font made at a change of DPI lives as long as the dialog: a property of
// the window holds it, and a subclass deletes it with the window.
const wchar_t FontProperty[] = L"Velmora.DpiFont";

LRESULT CALLBACK FontOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, FontOwnerProc, id);
        if (HANDLE font = RemovePropW(window, FontProperty)) DeleteObject(font);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void KeepFont(HWND dialog, HFONT font) {
    // Without the subclass nothing would free it: it then stays for the life of the
    // program rather than be deleted while the controls draw with it.
    if (!SetWindowSubclass(dialog, FontOwnerProc, FontOwnerSubclassId, 0)) return;
    HANDLE previous = GetPropW(dialog, FontProperty);
    if (!SetPropW(dialog, FontProperty, font)) return;
    if (previous) DeleteObject(previous);
}

bool LoadLayout(HWND dialog, WORD templateId, DialogTemplateLayout& layout) {
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));  // RT_DIALOG
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return bytes && ReadDialogTemplate(bytes, SizeofResource(module, resource), layout);
}

HFONT CreateTemplateFont(const DialogTemplateLayout& layout, uint32_t dpi) {
    LOGFONTW description{};
    description.lfHeight = FontHeightForDpi(layout.points, dpi);
    description.lfWeight = layout.weight;
    description.lfItalic = layout.italic ? TRUE : FALSE;
    description.lfCharSet = layout.charset;
    const std::u16string& face = layout.face;
    const size_t units = face.size() < LF_FACESIZE ? face.size() : LF_FACESIZE - 1;
    wmemcpy(description.lfFaceName, AsWide(face.c_str()), units);
    return CreateFontIndirectW(&description);
}

DialogBaseUnits BaseUnitsOf(HWND dialog, HFONT font) {
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    SIZE alphabet{};
    GetTextMetricsW(dc, &metrics);
    GetTextExtentPoint32W(dc, Alphabet, static_cast<int>(wcslen(Alphabet)), &alphabet);
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    return BaseUnitsFromAlphabet(alphabet.cx, metrics.tmHeight);
}

// The dialog's controls in the order they were made, which is their order in the template.
std::vector<HWND> Controls(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    return controls;
}

bool ControlsMatchTemplate(const std::vector<HWND>& controls, const DialogTemplateLayout& layout) {
    if (controls.size() != layout.items.size()) return false;
    for (size_t i = 0; i < controls.size(); ++i) {
        if (static_cast<uint32_t>(GetDlgCtrlID(controls[i])) != layout.items[i].id) return false;
    }
    return true;
}

void LayOutControls(HWND dialog, const DialogTemplateLayout& layout, HFONT font) {
    const std::vector<HWND> controls = Controls(dialog);
    // Controls that are not the template's (another part added or removed one) keep
    // their places; they still get the font.
    const bool placed = ControlsMatchTemplate(controls, layout);
    const DialogBaseUnits units = BaseUnitsOf(dialog, font);
    for (size_t i = 0; i < controls.size(); ++i) {
        // The font first: a combo box works out its field's height from it.
        SendMessageW(controls[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (!placed) continue;
        const DialogTemplateItem& item = layout.items[i];
        const DialogRect r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, units);
        SetWindowPos(controls[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

uint32_t WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once: the graph asks at every paint, and each lookup takes the loader's lock.
    // A crash report freezes this thread wherever it stands, and its question cannot start
    // a thread while a frozen one holds that lock.
    static const GetDpiForWindowFn getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (auto getDpi = getDpiForWindow) {
        const UINT dpi = getDpi(window);
        if (dpi != 0) return dpi;
    }
    HDC dc = GetDC(window);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<uint32_t>(dpi) : BaseDpi;
}

void OnDialogDpiChanged(HWND dialog, WORD templateId, WPARAM wParam, LPARAM lParam) {
    TakeOverDialogScaling(dialog);
    const uint32_t dpi = LOWORD(wParam);
    DialogTemplateLayout layout;
    if (LoadLayout(dialog, templateId, layout) && layout.hasFont) {
        HFONT font = CreateTemplateFont(layout, dpi);
        if (font) {
            LayOutControls(dialog, layout, font);
            KeepFont(dialog, font);
        }
    }
    if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(dialog, nullptr, TRUE);
}

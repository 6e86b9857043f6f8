/*
 * Sends text to the system by one of two routes chosen per function: the wide entry point found at
 * run time, or the imported narrow one with the text converted first. TextCallInit fills the
 * shared textCallState and has to run before the calls that rely on it. Until then its zeroed
 * pointers select the narrow route with code page 0. ShellExecuteW alone is resolved later, on the
 * first TextShellExecute. Text going out passes through ToNarrow, while TextGetWindowText widens
 * what comes back.
 */
#include "win32/text_call_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/parse_decimal.h"
#include "win32/utf16_win.h"

TextCallState textCallState;

namespace {

// Tied to SendMessageFixedUnits: 64 units at four bytes each fill exactly 256 bytes, so change
// both together.
constexpr int SendMessageFixedBytes = 256;
constexpr int SendMessageFixedUnits = 64;  // texts up to this many units incl. terminator
constexpr int GetTextNarrowBytes = 4096;
constexpr int VersionPathBytes = 260;
constexpr int ShellTextBytes = 2048;

// Finds only modules already loaded in the process and takes no reference on them; an absent
// module gives null just as an absent function does.
template <typename Fn>
Fn Lookup(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// Converts the text into `narrow`, always terminated. A text that does not fit is cut
// to the longest prefix that does; a failed conversion gives the empty text rather
// than whatever the buffer held.
void ToNarrow(const wchar_t* text, char* narrow, int bytes) {
    const UINT codePage = static_cast<UINT>(textCallState.narrowCodePage);
    int units = static_cast<int>(wcslen(text));
    const int needed = WideCharToMultiByte(codePage, 0, text, units, nullptr, 0, nullptr, nullptr);
    // Scales the length by the average bytes per unit. With 260 bytes and 300 units needing 600,
    // this leaves 300 * 259 / 600 = 129 units. The 64-bit product keeps long texts from
    // overflowing.
    if (needed > bytes - 1) units = static_cast<int>(static_cast<int64_t>(units) * (bytes - 1) / needed);
    int written = 0;
    // The estimate can still be too long where the wider characters come first; the conversion
    // then returns 0 and one unit is dropped per try. The length excludes the terminator, so the
    // last byte stays reserved for it.
    while (units > 0 &&
           (written = WideCharToMultiByte(codePage, 0, text, units, narrow, bytes - 1, nullptr, nullptr)) <= 0) {
        --units;
    }
    narrow[written > 0 ? written : 0] = '\0';
}

ShellExecuteWFn WideShellExecute() {
    if (!textCallState.shellExecuteLookedUp) {
        // Set before loading, so a failed lookup is not repeated at each call. The library is
        // never released, which keeps the stored pointer valid.
        textCallState.shellExecuteLookedUp = true;
        const HMODULE shell = LoadLibraryW(L"shell32.dll");
        textCallState.wideEntryPoints.shellExecute =
            shell ? reinterpret_cast<ShellExecuteWFn>(reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteW")))
                  : nullptr;
    }
    return textCallState.wideEntryPoints.shellExecute;
}

}  // namespace

void TextCallInit() {
    WideEntryPoints& wide = textCallState.wideEntryPoints;
    wide.shellExecute = nullptr;
    textCallState.shellExecuteLookedUp = false;
    wide.versionInfoSize = Lookup<GetFileVersionInfoSizeWFn>(L"version", "GetFileVersionInfoSizeW");
    wide.versionInfo = Lookup<GetFileVersionInfoWFn>(L"version", "GetFileVersionInfoW");
    wide.createDialogParam = Lookup<CreateDialogParamWFn>(L"user32", "CreateDialogParamW");
    wide.sendMessage = Lookup<SendMessageWFn>(L"user32", "SendMessageW");

    textCallState.userLocale = GetUserDefaultLCID();
    // The locale reports its code page as decimal text, for example "1252", which becomes the
    // number 1252.
    wchar_t codePage[8] = {};
    // A failed lookup leaves no digits, which reads as 0: the system's ANSI code page.
    GetLocaleInfoW(textCallState.userLocale, LOCALE_IDEFAULTANSICODEPAGE, codePage, 8);
    codePage[7] = L'\0';
    textCallState.narrowCodePage = static_cast<int32_t>(ParseDecimal(AsPortable(codePage)));
    SetThreadLocale(textCallState.userLocale);

    using InitMuiLanguageFn = void(WINAPI*)(LANGID);
    if (auto initMui = Lookup<InitMuiLanguageFn>(L"comctl32", "InitMUILanguage")) {
        initMui(LANGIDFROMLCID(textCallState.userLocale));
    }
}

// wParam is fixed at 0, so this suits messages that carry their text in lParam alone. Sending is
// synchronous, so the converted copy need only live until the call returns.
LRESULT TextSendMessage(HWND window, UINT message, const wchar_t* text) {
    if (textCallState.wideEntryPoints.sendMessage) {
        return textCallState.wideEntryPoints.sendMessage(window, message, 0, reinterpret_cast<LPARAM>(text));
    }
    const int units = static_cast<int>(wcslen(text)) + 1;
    char fixed[SendMessageFixedBytes];
    std::unique_ptr<char[]> large;
    char* narrow = fixed;
    int bytes = SendMessageFixedBytes;
    if (units > SendMessageFixedUnits) {
        bytes = 4 * units;
        large.reset(new (std::nothrow) char[static_cast<size_t>(bytes)]);
        if (!large) return 0;  // nothing is sent rather than a cut or empty text
        narrow = large.get();
    }
    ToNarrow(text, narrow, bytes);
    return SendMessageA(window, message, 0, reinterpret_cast<LPARAM>(narrow));
}

// `capacity` counts units including the terminator; at zero or below the buffer is left untouched.
void TextGetWindowText(HWND window, wchar_t* buffer, int capacity) {
    if (capacity <= 0) return;
    if (textCallState.wideEntryPoints.sendMessage) {
        textCallState.wideEntryPoints.sendMessage(window, WM_GETTEXT, static_cast<WPARAM>(capacity),
                                                  reinterpret_cast<LPARAM>(buffer));
        buffer[capacity - 1] = L'\0';
        return;
    }
    // Zeroed so that a message that writes nothing reads as empty text.
    char narrow[GetTextNarrowBytes] = {};
    SendMessageA(window, WM_GETTEXT, GetTextNarrowBytes, reinterpret_cast<LPARAM>(narrow));
    narrow[GetTextNarrowBytes - 1] = '\0';
    // Widen in full first, then cut: the caller always gets capacity - 1 characters at most.
    wchar_t wide[GetTextNarrowBytes];
    int units = MultiByteToWideChar(static_cast<UINT>(textCallState.narrowCodePage), 0, narrow, -1, wide,
                                    GetTextNarrowBytes);
    // After a failed conversion the array is not usable text, and wcslen below needs a terminator.
    if (units <= 0) wide[0] = L'\0';
    wide[GetTextNarrowBytes - 1] = L'\0';
    size_t length = wcslen(wide);
    if (length > static_cast<size_t>(capacity - 1)) length = static_cast<size_t>(capacity - 1);
    memcpy(buffer, wide, length * sizeof(wchar_t));
    buffer[length] = L'\0';
}

// The dialog is modeless: the call returns once it is created, and WM_INITDIALOG receives 0 as its
// lParam.
HWND TextCreateDialog(HINSTANCE instance, int dialogId, HWND owner, DLGPROC procedure) {
    if (textCallState.wideEntryPoints.createDialogParam) {
        return textCallState.wideEntryPoints.createDialogParam(instance, MAKEINTRESOURCEW(dialogId), owner,
                                                               procedure, 0);
    }
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(dialogId), owner, procedure, 0);
}

// Gives the byte count to allocate before TextVersionInfo is called for the same path; 0 means
// failure.
DWORD TextVersionInfoSize(const wchar_t* path) {
    DWORD unused = 0;
    if (textCallState.wideEntryPoints.versionInfoSize) {
        return textCallState.wideEntryPoints.versionInfoSize(path, &unused);
    }
    char narrow[VersionPathBytes];
    ToNarrow(path, narrow, VersionPathBytes);
    return GetFileVersionInfoSizeA(narrow, &unused);
}

// `data` must have room for `size` bytes. The 0 passed after the path is a parameter the system
// ignores.
BOOL TextVersionInfo(const wchar_t* path, DWORD size, void* data) {
    if (textCallState.wideEntryPoints.versionInfo) {
        return textCallState.wideEntryPoints.versionInfo(path, 0, size, data);
    }
    char narrow[VersionPathBytes];
    ToNarrow(path, narrow, VersionPathBytes);
    return GetFileVersionInfoA(narrow, 0, size, data);
}

// A result above 32 means success; lower values are error codes.
intptr_t TextShellExecute(const wchar_t* verb, const wchar_t* file, int show, const wchar_t* parameters) {
    if (const ShellExecuteWFn shellExecute = WideShellExecute()) {
        return reinterpret_cast<intptr_t>(shellExecute(nullptr, verb, file, parameters, nullptr, show));
    }
    char narrowVerb[ShellTextBytes];
    char narrowFile[ShellTextBytes];
    char narrowParameters[ShellTextBytes];
    if (verb) ToNarrow(verb, narrowVerb, ShellTextBytes);
    if (file) ToNarrow(file, narrowFile, ShellTextBytes);
    if (parameters) ToNarrow(parameters, narrowParameters, ShellTextBytes);
    // Null stays null instead of becoming empty text: a null verb asks for the file type's default
    // action. A buffer left unfilled above is therefore never passed on.
    return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, verb ? narrowVerb : nullptr, file ? narrowFile : nullptr,
                                                    parameters ? narrowParameters : nullptr, nullptr, show));
}

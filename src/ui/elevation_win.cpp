#include "ui/elevation_win.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/window_messages.h"
#include "ui/restart_arguments.h"
#include "win32/owned_handle_win.h"
#include "win32/text_call_win.h"
#include "win32/utf16_win.h"

namespace {

// True when the process runs below high integrity (not elevated). Any failure counts
// as elevated, so that no button is offered that cannot help.
bool RunsBelowHighIntegrity() {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    const OwnedHandle token(opened);
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < sizeof(TOKEN_MANDATORY_LABEL)) {
        return false;
    }
    // The label's SID follows it in the same block: pointer-aligned storage for both.
    std::vector<void*> storage((size + sizeof(void*) - 1) / sizeof(void*));
    auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(storage.data());
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, label, size, &size)) return false;
    PSID sid = label->Label.Sid;
    const DWORD rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1u);
    return rid < SECURITY_MANDATORY_HIGH_RID;
}

}  // namespace

void SetUpElevationButton(HWND window) {
    HWND button = GetDlgItem(window, IDC_ELEVATE);
    if (!RunsBelowHighIntegrity()) {
        ShowWindow(button, SW_HIDE);
        return;
    }
    TextSendMessage(button, WM_SETTEXT, L" ");
    SendMessageW(button, BCM_SETSHIELD, 0, TRUE);
    if (appState.commandLineMode == 0 && !appState.commandLineSuite) PostMessageW(window, WM_ELEVATION_HINT, 0, 0);
}

void ShowElevationHint(HWND window) {
    MessageBoxW(window, L"Some drives may not be available unless you elevate using the Shield icon", L"Velmora",
                MB_ICONWARNING);
}

void RestartElevated(HWND window) {
    ShowWindow(window, SW_HIDE);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(nullptr), path, MAX_PATH);
    path[MAX_PATH - 1] = L'\0';
    // The restarted program is asked what this one was asked.
    std::vector<std::u16string> arguments;
    for (int i = 1; i < __argc; ++i) arguments.emplace_back(AsPortable(__wargv[i]));
    const std::u16string parameters = RestartParameters(arguments);
    if (TextShellExecute(L"runas", path, SW_SHOWNORMAL, AsWide(parameters.c_str())) > 32) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        ShowWindow(window, SW_SHOW);
    }
}

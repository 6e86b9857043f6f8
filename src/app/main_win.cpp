// Program entry: start-up, the main dialog, shutdown.
#include <windows.h>

#include "app/startup_win.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "ui/main_dialog_win.h"

// Shows the modal dialog only when start-up succeeds, then returns the exit code held in appState.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (StartUp()) {
        DialogBoxParamW(appState.moduleInstance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDlgProc, 0);
    }
    // Runs after a failed StartUp too, releasing whatever that had already made.
    ShutDown();
    return appState.exitCode;
}

// Placing dialogs: centred over their owner (or the work area), kept on their monitor.
#pragma once

#include <windows.h>

void CentreWindow(HWND window);
void FitToWorkArea(HWND window);

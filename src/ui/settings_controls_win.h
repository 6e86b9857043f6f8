// The main window's settings controls: which of them can be changed, and when.
#pragma once

#include <windows.h>

#include <cstdint>

// Enables or disables every control whose setting a running test must keep; the write
// zeros box is enabled only for tests that write.
void EnableSettings(bool enable);

// Enables the write zeros box for the write modes, disables it for a read test.
void UpdateWriteZerosBox();

// The Start/Stop button reads "停止" (stop) while a test runs, else "开始" (start).
void UpdateStartStopCaption();

// The row of the mode table selected in the mode list (0, a read test, when none is, or
// when the suite is).
uint32_t SelectedModeRow();

// The queue depth chosen in the depth list (1 to 32); the depth the program holds when none
// is selected.
uint32_t SelectedDepth();

// The mode list's two last entries run the standard suite instead of one test.
enum class SuiteChoice : uint8_t { None, Writes, ReadOnly };
SuiteChoice SelectedSuite();
// Selects the suite's entry in the mode list.
void SelectSuiteMode(bool readOnly);

// Fills the units, block size, mode and depth lists and selects the units, block size and
// depth the program holds.
void FillSettingLists(HWND window);
// The units list changed: the graph's units follow at the next paint, the drive sizes at
// once, with the same drive kept.
void ChangeUnits(HWND window);
// The burst or random box was clicked: ticking one clears the other.
void OnAccessBoxClicked(HWND window, int clickedId);

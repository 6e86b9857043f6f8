// The main window's rate graph, painted into the rectangle of its hidden control
// IDC_GRAPH from the ring of samples, and the two rate readouts, set by the same paint.
// Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// WM_PAINT of the main window: the graph, then the current and average readouts.
void PaintRateGraph(HWND window);

// Sets a readout of the main window to `kilobytesPerSlot` (KB per 500 ms) as bytes or
// bits per second in the window's units.
void ShowRate(int controlId, uint64_t kilobytesPerSlot);

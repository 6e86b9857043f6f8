// The main window's rate graph, painted into the rectangle of its hidden control
// IDC_GRAPH from the ring of samples, and the two rate readouts, set by the same paint.
// Window thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/rate_graph.h"

// WM_PAINT of the main window: the graph, then the current and average readouts.
void PaintRateGraph(HWND window);

// Draws `picture` into `dc` at `dpi`, clipped to `rect`: the grid one device pixel wide,
// the curve and the rate lines as wide as one pixel at 96 DPI is on the screen.
void DrawRateGraph(HDC dc, const RateGraphPicture& picture, const GraphRect& rect, uint32_t dpi);

// "1.9 GB": `kilobytesPerSlot` (KB per 500 ms) as bytes or bits per second in the
// window's units (bytes counted in 1,024s when IOPS is chosen), as the log's stop line and
// an unattended run's console give the average.
std::wstring ReadoutRateText(uint64_t kilobytesPerSlot);

// Sets a readout of the main window to ReadoutRateText(kilobytesPerSlot).
void ShowRate(int controlId, uint64_t kilobytesPerSlot);

// The current and the average readout: the rate in the window's units, or with IOPS chosen
// the requests per second of the test's newest slot and of all its counted slots
// (appState's), a plain number.
void ShowCurrentReadout(uint64_t kilobytesPerSlot);
void ShowAverageReadout(uint64_t kilobytesPerSlot);

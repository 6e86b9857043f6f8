// Benchmark, not a test: what the rate graph's paint costs with a full ring, in the main
// window's own dialog at its real size. Built and run by hand (see docs/performance.md,
// "Rate graph paint").
//
//   rate_graph_bench.exe [samples per measurement] [rounds]
//
// The dialog template is taken from velmora.exe beside this program; its WM_PAINT goes to
// the program's dialog procedure, nothing else does (no drive scan). The ring is full of
// jagged samples, so the curve has a point in every pixel column. Every step adds one
// sample, as the worker's arrive, so that the readouts change each time, and then:
//   paint           the WM_PAINT handler alone (graph, both readouts set), timed inside
//                   the dialog procedure, with the graph's rectangle invalidated;
//   paint, no new sample   the same without a new sample: the readouts stay as they
//                   are, so this is the drawing of the graph;
//   graph repaint   InvalidateRect of the graph's rectangle, UpdateWindow, and the
//                   messages that follow (the readouts redraw themselves);
//   window repaint  the same with the whole window invalidated: every control of the
//                   dialog redraws too;
//   logic           BuildRateGraph alone.
// The four window measurements alternate within each round, their order rotating.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "bench_timing_win.h"
#include "core/rate_ring.h"
#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "ui/main_dialog_win.h"
#include "ui/dpi_scale.h"
#include "ui/rate_graph.h"

namespace {


double handlerMs = 0;  // time spent in WM_PAINT since last cleared

INT_PTR CALLBACK PaintOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return message == WM_INITDIALOG;
    const double start = NowMs();
    const INT_PTR result = MainDlgProc(window, message, wParam, lParam);
    handlerMs += NowMs() - start;
    return result;
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

uint32_t seed = 12345;

void AddSample() {
    seed = seed * 1103515245u + 12345u;
    AddRateSample(graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex, graphHistory.sampleCount,
                  graphHistory.testSampleCount, 2000000 + (seed >> 12) % 1000000);
}

// Mean ms per sample of `samples` repaints with `area` invalidated (null: the whole
// window); each after a new sample unless `sameSamples`.
double Repaints(HWND window, const RECT* area, int samples, bool sameSamples = false) {
    const double start = NowMs();
    for (int n = 0; n < samples; ++n) {
        if (!sameSamples) AddSample();
        InvalidateRect(window, area, FALSE);
        UpdateWindow(window);
        Pump();
    }
    return (NowMs() - start) / samples;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* name, const std::vector<double>& values) {
    printf("%-15s median %.3f ms  (min %.3f, max %.3f)\n", name, Median(values),
           *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 6;
    if (samples < 1 || rounds < 1) return 2;

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return 1;
    wcscpy(slash + 1, L"velmora.exe");
    HMODULE program = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!program) {
        printf("velmora.exe not found beside the benchmark\n");
        return 1;
    }
    HWND window = CreateDialogParamW(program, MAKEINTRESOURCEW(IDD_MAIN), nullptr, PaintOnlyProc, 0);
    if (!window) {
        printf("the main dialog could not be created (no display?)\n");
        return 1;
    }

    RECT graph{};
    GetWindowRect(GetDlgItem(window, IDC_GRAPH), &graph);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&graph), 2);
    const GraphRect rect{graph.left, graph.top, graph.right, graph.bottom};
    std::vector<uint32_t> ring(static_cast<size_t>(rect.right - rect.left), 0);
    appState.mainWindow = window;
    graphHistory.samples = ring.data();
    graphHistory.capacity = static_cast<uint32_t>(ring.size());
    appState.unitBase = 1024;
    appState.unitBits = 0;
    for (size_t n = 0; n < ring.size(); ++n) AddSample();

    auto picture = std::make_unique<RateGraphPicture>();
    const RateRingView view{graphHistory.samples, graphHistory.capacity, graphHistory.writeIndex,
                            graphHistory.sampleCount, graphHistory.testSampleCount};
    BuildRateGraph(view, rect, BaseDpi, *picture);
    printf("graph %ld x %ld px, %d curve points, %d+%d rows, %d+%d columns; %d samples x %d rounds\n",
           graph.right - graph.left, graph.bottom - graph.top, picture->curveCount, picture->minorRows.count,
           picture->majorRows.count, picture->minorColumns.count, picture->majorColumns.count, samples, rounds);

    // Warm-up: the first paints make the window's surface and load the fonts.
    Repaints(window, nullptr, 50);

    std::vector<double> paintMs, drawMs, graphMs, windowMs, logicMs;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 4; ++turn) {
            switch ((round + turn) % 4) {
                case 0:
                    handlerMs = 0;
                    Repaints(window, &graph, samples);
                    paintMs.push_back(handlerMs / samples);
                    break;
                case 1: graphMs.push_back(Repaints(window, &graph, samples)); break;
                case 2: windowMs.push_back(Repaints(window, nullptr, samples)); break;
                case 3:
                    Repaints(window, &graph, 1);  // the readouts show this ring
                    handlerMs = 0;
                    Repaints(window, &graph, samples, true);
                    drawMs.push_back(handlerMs / samples);
                    break;
            }
        }
        const double start = NowMs();
        for (int n = 0; n < samples; ++n) BuildRateGraph(view, rect, BaseDpi, *picture);
        logicMs.push_back((NowMs() - start) / samples);
        printf("round %d: paint %.3f ms, no new sample %.3f ms, graph repaint %.3f ms, window repaint %.3f ms, "
               "logic %.4f ms\n",
               round + 1, paintMs.back(), drawMs.back(), graphMs.back(), windowMs.back(), logicMs.back());
    }
    Report("paint", paintMs);
    Report("no new sample", drawMs);
    Report("graph repaint", graphMs);
    Report("window repaint", windowMs);
    Report("logic", logicMs);
    DestroyWindow(window);
    FreeLibrary(program);
    return 0;
}

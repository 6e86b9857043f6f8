// The program started at 150 % (144 DPI) beside one at 100 %: the window half as large
// again, its graph's grid still one device pixel wide.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "e2e/program_support_win.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD WindowTimeoutMs = 20000;
constexpr int GraphControlId = IDC_GRAPH;
constexpr COLORREF MinorGrid = RGB(0, 0, 128);
constexpr COLORREF MajorGrid = RGB(0, 0, 200);

// Wine gives a program the DPI that HKCU\Control Panel\Desktop holds when it starts:
// this sets it for the programs started while it lives and puts back what was there.
class DpiForNewPrograms {
  public:
    explicit DpiForNewPrograms(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof previous_;
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&previous_), &size) ==
               ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~DpiForNewPrograms() {
        if (had_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_),
                           sizeof previous_);
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }
    DpiForNewPrograms(const DpiForNewPrograms&) = delete;
    DpiForNewPrograms& operator=(const DpiForNewPrograms&) = delete;

  private:
    HKEY key_ = nullptr;
    DWORD previous_ = 0;
    bool had_ = false;
};

struct Seen {
    SIZE window;
    std::vector<int> gridRunsDown;  // the heights of the grid rows' runs down one column of the graph
};

// One column of the graph, read from the screen: the window lies on top once shown.
std::vector<int> GridRunsDown(HWND window) {
    RECT graph{};
    GetWindowRect(GetDlgItem(window, GraphControlId), &graph);
    // Halfway between the right-most vertical grid lines of an empty graph, at the right
    // edge and 10 (or 15) px left of it.
    const int x = graph.right - 6;
    const int height = graph.bottom - graph.top;
    HDC screen = GetDC(nullptr);
    std::vector<int> runs;
    int run = 0;
    for (int y = graph.top; y < graph.bottom; ++y) {
        const COLORREF pixel = GetPixel(screen, x, y);
        if (pixel == MinorGrid || pixel == MajorGrid) {
            ++run;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    ReleaseDC(nullptr, screen);
    if (run) runs.push_back(run);
    EXPECT_GT(height, 100);
    return runs;
}

Seen RunAt(DWORD dpi) {
    DpiForNewPrograms setting(dpi);
    Seen seen{};
    ProgramRun run(L"");
    EXPECT_TRUE(run.started());
    HWND window = run.WaitForWindow(L"Velmora ", WindowTimeoutMs);
    EXPECT_NE(window, nullptr);
    if (!window) return seen;
    RECT frame{};
    GetWindowRect(window, &frame);
    seen.window = {frame.right - frame.left, frame.bottom - frame.top};
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(500);  // the program paints on its own thread
    seen.gridRunsDown = GridRunsDown(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(WindowTimeoutMs), 0u);
    return seen;
}

TEST(ProgramAtAnotherDpi, At144DpiTheWindowIsHalfAsLargeAgainAndTheGridOneDevicePixelWide) {
    const Seen normal = RunAt(96);
    const Seen larger = RunAt(144);
    ASSERT_GT(normal.window.cx, 0);
    // Dialog units follow the font, whose height is whole pixels (13 at 96 DPI, 19 at
    // 144, not 19.5): the height grows a little less than the width.
    EXPECT_NEAR(larger.window.cx, normal.window.cx * 1.5, 6) << normal.window.cx;
    EXPECT_NEAR(larger.window.cy, normal.window.cy * 1.5, normal.window.cy * 1.5 * 0.04) << normal.window.cy;
    // An empty graph has a row every 100 KB, 1 KB to a pixel: 8 rows at 96 DPI, 3 at 144.
    ASSERT_GE(normal.gridRunsDown.size(), 3u);
    ASSERT_GE(larger.gridRunsDown.size(), 3u);
    for (int run : larger.gridRunsDown) EXPECT_EQ(run, 1);
    for (int run : normal.gridRunsDown) EXPECT_EQ(run, 1);
}

}  // namespace

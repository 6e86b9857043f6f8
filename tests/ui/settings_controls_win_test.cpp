// The main window's settings controls as the program fills and locks them: the queue
// depth list beside the others, where it lies in the window at 100 % and 150 %.
#include "ui/settings_controls_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "ui/main_dialog_win.h"
#include "ui/window_dpi_win.h"

namespace {

// The lists filled as the window fills them, and a change of DPI laid out as the program
// lays it out; nothing else of the program's start-up (no drive scan).
INT_PTR CALLBACK SettingsOnlyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        appState.mainWindow = window;
        FillSettingLists(window);
        return TRUE;
    }
    if (message == WM_DPICHANGED) return MainDlgProc(window, message, wParam, lParam);
    return FALSE;
}

std::wstring Text(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring ItemText(HWND combo, int item) {
    wchar_t text[64] = L"";
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
}

class SettingsControls : public testing::Test {
  protected:
    void SetUp() override {
        savedWindow_ = appState.mainWindow;
        savedDepth_ = appState.depth;
        savedRunning_ = handOver.testRunning;
        handOver.testRunning = 0;
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        appState.mainWindow = savedWindow_;
        appState.depth = savedDepth_;
        handOver.testRunning = savedRunning_;
    }
    void Open(uint32_t depth) {
        if (window_) DestroyWindow(window_);
        appState.depth = depth;
        window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, SettingsOnlyProc, 0);
        ASSERT_NE(window_, nullptr);
    }
    HWND Control(int id) const { return GetDlgItem(window_, id); }

    // Every visible control that `id` shares pixels with, by id.
    std::vector<int> Overlapping(int id) const {
        RECT mine{};
        GetWindowRect(Control(id), &mine);
        std::vector<int> found;
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (child == Control(id) || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
            RECT theirs{}, shared{};
            GetWindowRect(child, &theirs);
            if (IntersectRect(&shared, &mine, &theirs)) found.push_back(GetDlgCtrlID(child));
        }
        return found;
    }
    bool InsideClientArea(int id) const {
        RECT client{}, control{};
        GetClientRect(window_, &client);
        GetWindowRect(Control(id), &control);
        MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&control), 2);
        return control.left >= client.left && control.top >= client.top && control.right <= client.right &&
               control.bottom <= client.bottom;
    }

    HWND window_ = nullptr;
    HWND savedWindow_ = nullptr;
    uint32_t savedDepth_ = 0;
    int32_t savedRunning_ = 0;
};

// The list offers 1 to 32 and shows the depth the program holds: /q's, or 1.
TEST_F(SettingsControls, DepthListOffersOneToThirtyTwoAndShowsTheDepthHeld) {
    const struct {
        uint32_t held;
        const wchar_t* shown;
    } cases[] = {{0, L"1"}, {1, L"1"}, {8, L"8"}, {32, L"32"}};
    for (const auto& c : cases) {
        Open(c.held);
        HWND depth = Control(IDC_DEPTH);
        ASSERT_EQ(SendMessageW(depth, CB_GETCOUNT, 0, 0), 32);
        EXPECT_EQ(ItemText(depth, 0), L"1");
        EXPECT_EQ(ItemText(depth, 31), L"32");
        EXPECT_EQ(Text(depth), c.shown) << c.held;
        EXPECT_EQ(SelectedDepth(), c.held == 0 ? 1u : c.held);
    }
    EXPECT_EQ(Text(Control(IDC_DEPTH_LABEL)), L"队列深度");
    EXPECT_EQ(GetWindowLongW(Control(IDC_DEPTH), GWL_STYLE) & 3, CBS_DROPDOWNLIST);

    SendMessageW(Control(IDC_DEPTH), CB_SETCURSEL, 3, 0);
    EXPECT_EQ(SelectedDepth(), 4u);
    SendMessageW(Control(IDC_DEPTH), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(SelectedDepth(), 32u) << "no selection keeps the depth held";
}

// A running test keeps its depth, as it keeps the other settings.
TEST_F(SettingsControls, DepthListIsLockedWhileATestRuns) {
    Open(1);
    EnableSettings(false);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_DEPTH)));
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_BLOCK_SIZE)));
    EnableSettings(true);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_DEPTH)));
}

// The depth list and its label share no pixel with another control and lie inside the
// window, at the system's DPI and at half as many dots again.
TEST_F(SettingsControls, DepthListAndLabelOverlapNothingAtEitherDpi) {
    Open(1);
    const uint32_t dpi = WindowDpi(window_);
    for (const uint32_t at : {dpi, dpi * 3 / 2}) {
        SCOPED_TRACE(at);
        if (at != dpi) {
            RECT frame{};
            GetWindowRect(window_, &frame);
            const RECT suggested{frame.left, frame.top, frame.left + MulDiv(frame.right - frame.left, 3, 2),
                                 frame.top + MulDiv(frame.bottom - frame.top, 3, 2)};
            SendMessageW(window_, WM_DPICHANGED, MAKEWPARAM(at, at), reinterpret_cast<LPARAM>(&suggested));
        }
        ASSERT_TRUE(GetWindowLongW(Control(IDC_DEPTH), GWL_STYLE) & WS_VISIBLE);
        for (const int id : {IDC_DEPTH, IDC_DEPTH_LABEL}) {
            EXPECT_EQ(Overlapping(id), std::vector<int>{}) << id;
            EXPECT_TRUE(InsideClientArea(id)) << id;
        }
    }
}

}  // namespace

// The About box as a user opens it from the running program's window.
#include <gtest/gtest.h>

#include "e2e/test_run_support_win.h"
#include "resources/resource_ids.h"

namespace {

enum ControlId : int {
    AboutButton = IDC_ABOUT,
    AboutText = IDC_ABOUT_TEXT,
    AboutLink = IDC_ABOUT_LINK,
};

std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find(L"\r\n")); }

RECT ClientOnScreen(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(AboutEndToEnd, AboutShowsTheVersionOverTheWindowAndOkLeavesTheProgramRunning) {
    ProgramRun run(L"");
    ASSERT_TRUE(run.started());
    HWND main = WaitForMainWindowReady(run);
    ASSERT_NE(main, nullptr);

    // Twice: the second box must come up and fill in as the first did.
    for (int round = 0; round < 2; ++round) {
        ClickButton(main, AboutButton);
        HWND about = run.WaitForWindow(L"About ", GuardMs);
        ASSERT_NE(about, nullptr) << "round " << round;
        EXPECT_EQ(GetWindow(about, GW_OWNER), main);
        EXPECT_FALSE(IsWindowEnabled(main)) << "the box is modal";
        EXPECT_EQ(FirstLine(WindowText(GetDlgItem(about, AboutText))), L"Velmora v1.7.8.107");
        EXPECT_EQ(WindowText(GetDlgItem(about, AboutLink)), L"velmora.example");

        // Its client area centred on the main window's, to within a pixel of rounding.
        const RECT outer = ClientOnScreen(main);
        const RECT box = ClientOnScreen(about);
        EXPECT_NEAR((box.left + box.right) / 2, (outer.left + outer.right) / 2, 1);
        EXPECT_NEAR((box.top + box.bottom) / 2, (outer.top + outer.bottom) / 2, 1);

        ClickButton(about, IDCANCEL);  // the box's OK button
        EXPECT_TRUE(PollUntil([&] { return !IsWindow(about); })) << "round " << round;
        EXPECT_TRUE(PollUntil([&] { return IsWindowEnabled(main) != FALSE; }));
        EXPECT_EQ(run.WaitForExit(0), STILL_ACTIVE);
    }

    ClickButton(main, IDCANCEL);  // Exit
    EXPECT_EQ(run.WaitForExit(GuardMs), 0u);
}

}  // namespace

/*
 * Checks that FormatScaled takes its unit base from the shared appState.
 */
#include "ui/format_scaled_win.h"

#include <gtest/gtest.h>

#include "state/app_state_win.h"

namespace {

TEST(FormatScaledInWindow, FollowsTheWindowsUnitBase) {
    const uint32_t saved = appState.unitBase;
    wchar_t text[64];
    appState.unitBase = 1024;
    FormatScaled(1536, text, 64, L"B");
    EXPECT_STREQ(text, L"1.5 KB");
    appState.unitBase = 1000;
    FormatScaled(2500000, text, 64, L"b");
    EXPECT_STREQ(text, L"2.5 mb");
    // Reached even after a failed EXPECT, so later tests find the old base.
    appState.unitBase = saved;
}

}  // namespace

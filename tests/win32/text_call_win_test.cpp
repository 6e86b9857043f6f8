/*
 * Checks the text calls against real controls, a dialog, the program's version resource and the
 * shell, once through the wide entry points and once through the narrow forms. The calls choose
 * their route from the global textCallState, which TextCallInit fills. The fixture therefore
 * initialises it, saves a copy, empties the wide pointers for the narrow run and puts the copy
 * back afterwards. ShellExecuteW is found later than the others, at the first shell call, and has
 * a test of its own outside the fixture.
 */
#include "win32/text_call_win.h"

#include <gtest/gtest.h>

#include <string>

#include "resources/resource_ids.h"

namespace {

// Runs every case twice: through the wide entry points and, with them taken away,
// through the narrow forms.
class TextCallTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        TextCallInit();
        // The copy has to be taken before the narrow branch changes the state: TearDown restores
        // from it, and the test of the initialisation reads it.
        saved_ = textCallState;
        if (narrow()) {
            textCallState.wideEntryPoints = WideEntryPoints{};
            textCallState.shellExecuteLookedUp = true;  // and no lookup at the first shell call
            // The narrow path converts with this code page and the system converts back
            // with the ANSI one: keep both the same so that the round trip is exact.
            textCallState.narrowCodePage = static_cast<int32_t>(GetACP());
        }
        // The control is created with the wide API in both runs, so only the calls under test
        // differ.
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_AUTOHSCROLL, 0, 0, 100, 20, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(edit_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(edit_);
        // The state is global, so without this a narrow case would leave later tests without their
        // wide entry points.
        textCallState = saved_;
    }
    bool narrow() const { return GetParam(); }

    TextCallState saved_{};
    HWND edit_ = nullptr;
};

TEST_P(TextCallTest, InitFindsAllWideEntryPoints) {
    // Reads the saved copy, because in the narrow run the live pointers have already been emptied.
    const WideEntryPoints& wide = saved_.wideEntryPoints;
    // ShellExecuteW is left to the first shell call (below), which loads shell32.
    EXPECT_FALSE(saved_.shellExecuteLookedUp);
    EXPECT_NE(wide.versionInfoSize, nullptr);
    EXPECT_NE(wide.versionInfo, nullptr);
    EXPECT_NE(wide.createDialogParam, nullptr);
    EXPECT_NE(wide.sendMessage, nullptr);
    EXPECT_EQ(saved_.userLocale, GetUserDefaultLCID());
    EXPECT_GT(saved_.narrowCodePage, 0);
}

TEST_P(TextCallTest, SetAndGetTextRoundTrip) {
    // 63 characters take the fixed narrow buffer, 64 and more a heap buffer.
    for (size_t length : {0u, 1u, 63u, 64u, 65u, 1000u}) {
        std::wstring text;
        // The letters a to z take one byte each in the narrow code page, so the length in
        // characters is also the length in bytes and the border between 63 and 64 is met exactly.
        for (size_t i = 0; i < length; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
        ASSERT_TRUE(TextSendMessage(edit_, WM_SETTEXT, text.c_str())) << length;
        wchar_t back[1024];
        TextGetWindowText(edit_, back, 1024);
        EXPECT_EQ(std::wstring(back), text) << length;
    }
}

TEST_P(TextCallTest, LongerTextIsCutToTheCallersCapacity) {
    TextSendMessage(edit_, WM_SETTEXT, L"0123456789");
    wchar_t back[8];
    wmemset(back, L'#', 8);
    // The capacity of 5 includes the null, which leaves four characters. back[5] is the first
    // place beyond it and must keep the fill.
    TextGetWindowText(edit_, back, 5);
    EXPECT_EQ(std::wstring(back), L"0123");
    EXPECT_EQ(back[5], L'#');
}

TEST_P(TextCallTest, ComboBoxStringsAndSearch) {
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(combo, nullptr);
    // CB_ADDSTRING returns the new item's index. The list has no CBS_SORT style, so the items stay
    // in the order they were added.
    EXPECT_EQ(TextSendMessage(combo, CB_ADDSTRING, L"C: (10.0 GB)"), 0);
    EXPECT_EQ(TextSendMessage(combo, CB_ADDSTRING, L"PHYSICALDRIVE0 (20.0 GB)"), 1);
    // CB_FINDSTRING compares the start of an item without regard to case, so a bare lower-case
    // name finds the item that has a size behind it.
    EXPECT_EQ(TextSendMessage(combo, CB_FINDSTRING, L"physicaldrive0"), 1);
    EXPECT_EQ(TextSendMessage(combo, CB_FINDSTRING, L"c:"), 0);  // searched last, still found
    EXPECT_EQ(TextSendMessage(combo, CB_FINDSTRING, L"E:"), CB_ERR);
    DestroyWindow(combo);
}

TEST_P(TextCallTest, CreatesDialogsFromResources) {
    // The template comes from the test program's own resources, and the caption and the message
    // control checked below are part of it. The procedure handles WM_INITDIALOG alone and leaves
    // the rest to the system.
    HWND dialog = TextCreateDialog(GetModuleHandleW(nullptr), IDD_WAIT, nullptr,
                                   [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; });
    ASSERT_NE(dialog, nullptr);
    wchar_t caption[64];
    TextGetWindowText(dialog, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"dynamic title");
    EXPECT_NE(GetDlgItem(dialog, IDC_WAIT_MESSAGE), nullptr);
    DestroyWindow(dialog);
}

TEST_P(TextCallTest, ReadsTheVersionResource) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = TextVersionInfoSize(path);
    ASSERT_GT(size, 0u);
    // The first call gives the size that the second one fills. VerQueryValueW returns pointers
    // into this block, so it must outlive info and product.
    std::string block(size, '\0');
    ASSERT_TRUE(TextVersionInfo(path, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    // Each half packs two 16-bit numbers with the higher part first, so the two together stand for
    // version 1.7.8.107. The check has to change along with the version resource.
    EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 7u);
    EXPECT_EQ(info->dwFileVersionLS, (8u << 16) | 107u);

    wchar_t* product = nullptr;
    // The path names the string table by language 0c09 and code page 04b0, both in hexadecimal,
    // and must match the table in the resource.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\0c0904b0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Velmora");

    EXPECT_EQ(TextVersionInfoSize(L"C:\\no\\such\\file.exe"), 0u);
}

TEST_P(TextCallTest, ShellExecuteReportsFailureWithANullVerb) {
    // ShellExecute reports success with a value above 32, so a missing file must give 32 or less.
    // A null verb asks for the default action.
    EXPECT_LE(TextShellExecute(nullptr, L"C:\\no\\such\\file.exe", SW_HIDE), 32);
}

// Runs outside the fixture, so it saves and restores the global state itself. A fresh TextCallInit
// must leave the pointer null, and the shell call must fill it even though the file cannot be
// opened.
TEST(TextCallShell, TheFirstShellCallFindsTheWideEntryPoint) {
    const TextCallState saved = textCallState;
    TextCallInit();
    EXPECT_EQ(textCallState.wideEntryPoints.shellExecute, nullptr);
    EXPECT_LE(TextShellExecute(nullptr, L"C:\\no\\such\\file.exe", SW_HIDE), 32);
    EXPECT_TRUE(textCallState.shellExecuteLookedUp);
    EXPECT_NE(textCallState.wideEntryPoints.shellExecute, nullptr);
    // GetModuleHandleW loads nothing; it finds shell32 only because the module is already in the
    // process by now.
    EXPECT_EQ(reinterpret_cast<void*>(textCallState.wideEntryPoints.shellExecute),
              reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32"), "ShellExecuteW")));
    textCallState = saved;
}

// The parameter is the value of narrow(): false keeps the wide entry points and true takes them
// away.
INSTANTIATE_TEST_SUITE_P(Paths, TextCallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Narrow" : "Wide"; });

}  // namespace

// The dialog templates as a user meets them: captions, texts and styles that the
// program's code and its users rely on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "resources/resource_ids.h"

namespace {

// Returns TRUE for WM_INITDIALOG and FALSE for the rest, which leaves every message to the default
// handling. Nothing fills in the controls, so the tests read what the template itself holds.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Creates a modeless dialog from the resources linked into the test program and destroys it at the
// end of the scope. `window` is null if creation fails, so each test asserts it before reading
// texts or styles.
struct Dialog {
    explicit Dialog(int id)
        : window(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, PlainDialogProc, 0)) {}
    ~Dialog() {
        if (window) DestroyWindow(window);
    }
    // Control 0 stands for the dialog itself, so the same call reads the caption or a control's
    // text.
    std::wstring Text(int control = 0) const {
        wchar_t text[1024] = {};
        GetWindowTextW(control ? GetDlgItem(window, control) : window, text, 1024);
        return text;
    }
    LONG Style(int control = 0) const { return GetWindowLongW(control ? GetDlgItem(window, control) : window, GWL_STYLE); }
    HWND window;
};

TEST(DialogResources, MainWindow) {
    Dialog main(IDD_MAIN);
    ASSERT_NE(main.window, nullptr);
    EXPECT_EQ(main.Text(), L"Velmora ");
    EXPECT_TRUE(main.Style() & WS_MINIMIZEBOX);
    // The mask holds two bits and the result must be zero, so neither a sizing frame nor a
    // maximize box is allowed.
    EXPECT_FALSE(main.Style() & (WS_THICKFRAME | WS_MAXIMIZEBOX));
    EXPECT_EQ(main.Text(IDC_START_STOP), L"<开始/停止>");
    EXPECT_EQ(main.Text(IDC_MODE_LABEL), L"模式");
    EXPECT_EQ(main.Text(IDC_WRITE_ZEROS), L"写零");
    EXPECT_EQ(main.Text(IDC_RANDOM), L"随机访问");
    EXPECT_EQ(main.Text(IDC_FIGURES), L"") << "the figures of a test come after it";
    EXPECT_EQ(main.Text(IDCANCEL), L"退出");
    // This reads the control's own style bit. IsWindowVisible would also depend on whether the
    // parent is shown.
    EXPECT_FALSE(main.Style(IDC_GRAPH) & WS_VISIBLE);
    EXPECT_TRUE(main.Style(IDC_ERRORS) & WS_DISABLED);
    EXPECT_TRUE(main.Style(IDC_ERRORS) & ES_NUMBER);
    EXPECT_TRUE(main.Style(IDC_POSITION) & ES_NUMBER);
    // The combo box kind is a number in the low two bits, not a set of flags: 1, 2 and 3 are
    // separate kinds. A plain bit test against 3 would accept them all.
    EXPECT_EQ(main.Style(IDC_DRIVE_LIST) & 3, CBS_DROPDOWNLIST);
    // Without sorting, items keep the order in which they are added, so an index in the list
    // matches the order of the caller's entries.
    EXPECT_FALSE(main.Style(IDC_DRIVE_LIST) & CBS_SORT);
    EXPECT_TRUE(main.Style(IDC_START_STOP) & BS_DEFPUSHBUTTON);
}

TEST(DialogResources, ConfirmationTemplateHoldsBothTokens) {
    Dialog confirm(IDD_CONFIRM);
    ASSERT_NE(confirm.window, nullptr);
    EXPECT_EQ(confirm.Text(), L"确认");
    // The tokens must be spelled exactly as ConfirmMessage looks for them, or they would stay in
    // the text the user reads.
    EXPECT_EQ(confirm.Text(IDC_CONFIRM_MESSAGE),
              L"为了确认您理解并接受继续操作会破坏 \"<drive_name>\", 您必须在下面的编辑框中输入以下文本:\n\t<destroy_data>");
    EXPECT_EQ(confirm.Text(IDOK), L"OK");
    EXPECT_EQ(confirm.Text(IDCANCEL), L"Cancel");
    EXPECT_FALSE(confirm.Style() & WS_VISIBLE);
}

TEST(DialogResources, WaitWindowHasNoSystemMenu) {
    Dialog wait(IDD_WAIT);
    ASSERT_NE(wait.window, nullptr);
    EXPECT_EQ(wait.Text(), L"dynamic title");
    EXPECT_EQ(wait.Text(IDC_WAIT_MESSAGE), L"dynamic msg");
    EXPECT_FALSE(wait.Style() & WS_SYSMENU);
}

TEST(DialogResources, AboutTemplateHoldsTheVersionTokens) {
    Dialog about(IDD_ABOUT);
    ASSERT_NE(about.window, nullptr);
    EXPECT_EQ(about.Text(), L"About ");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the text after the blank line is free to change.
    EXPECT_EQ(about.Text(IDC_ABOUT_TEXT).rfind(L"Velmora v<hi_ms>.<lo_ms>.<hi_ls>.<lo_ls>\r\n\r\n", 0), 0u);
    EXPECT_FALSE(about.Style(IDC_ABOUT_LINK) & SS_NOTIFY);
    // GetDlgCtrlID gives 0 for a missing control, so equality also proves that the button exists.
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(about.window, IDCANCEL)), IDCANCEL);
}

TEST(DialogResources, IconGroupHasSmallAndLargeImages) {
    for (int size : {16, 32, 48}) {
        HICON icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VELMORA), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        // The icon was loaded without LR_SHARED, so the caller has to destroy it.
        DestroyIcon(icon);
    }
}

}  // namespace

// The suite's results dialog and the earlier report it reads, on real windows and files.
#include "ui/suite_results_dialog_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "resources/resource_ids.h"
#include "shared/temp_file_win.h"
#include "ui/suite_control_win.h"

namespace {

// A report in which each cell ran with the same rate and 100 IOPS, so a test can check whichever
// cell it likes. The last argument of StartSuiteReport picks the suite of read cells.
SuiteReport FinishedReadSuite(const char* target, int64_t rate) {
    SuiteReport report = StartSuiteReport("velmora", target, true);
    report.drive = DriveIdentity{"ACME Disk", "NVMe", 1000204886016};
    for (SuiteCellResult& cell : report.cells) {
        cell.ran = true;
        cell.averageBytesPerSecond = rate;
        cell.iops = 100;
    }
    return report;
}

// Sized from the window, since a whole table can outgrow a fixed buffer. The extra character holds
// the terminator that GetWindowTextW writes, and is cut off again so that comparisons with other
// strings hold.
std::wstring Text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Opens the results dialog on now_, with or without an earlier report, and closes it after the
// test. The dialog gets its input as a pointer through the creation parameter.
class SuiteResultsDialog : public ::testing::Test {
protected:
    void Open(const SuiteReport* earlier) {
        // A member rather than a local of Open, so the pointer handed to the dialog stays valid
        // for the messages a test sends later.
        input_ = SuiteResultsInput{&now_, earlier};
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SUITE_RESULTS), nullptr,
                                     SuiteResultsDialogProc, reinterpret_cast<LPARAM>(&input_));
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
    }
    HWND Table() const { return GetDlgItem(dialog_, IDC_SUITE_TABLE); }
    // Judges the pitch by measuring: ten narrow and ten wide letters take the same width only in a
    // fixed-pitch font. The height is written only when the table has a font, so callers start it
    // at 0.
    bool TableFontIsFixedPitch(LONG* height) const {
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(Table(), WM_GETFONT, 0, 0));
        if (!font) return false;
        HDC dc = GetDC(Table());
        HGDIOBJ previous = SelectObject(dc, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SIZE narrow{}, wide{};
        GetTextExtentPoint32W(dc, L"iiiiiiiiii", 10, &narrow);
        GetTextExtentPoint32W(dc, L"WWWWWWWWWW", 10, &wide);
        // The table's font must be out of the device context before that is released; the font
        // belongs to the dialog and is not deleted here.
        SelectObject(dc, previous);
        ReleaseDC(Table(), dc);
        LOGFONTW description{};
        GetObjectW(font, sizeof description, &description);
        *height = description.lfHeight;
        return narrow.cx == wide.cx;
    }

    SuiteReport now_ = FinishedReadSuite("Z:\\now.bin", 2000000);
    SuiteResultsInput input_{};
    HWND dialog_ = nullptr;
};

TEST_F(SuiteResultsDialog, ShowsTheTableInAReadOnlyFixedPitchBoxWithItsButtons) {
    Open(nullptr);
    EXPECT_EQ(Text(dialog_), L"基准套件结果");
    EXPECT_EQ(Text(Table()), SuiteTableText(now_, nullptr));
    EXPECT_NE(Text(Table()).find(L"rnd 4K 1x1 read"), std::wstring::npos);
    const LONG style = GetWindowLongW(Table(), GWL_STYLE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & ES_MULTILINE);
    LONG height = 0;
    EXPECT_TRUE(TableFontIsFixedPitch(&height)) << "the columns line up";
    EXPECT_EQ(Text(GetDlgItem(dialog_, IDC_SUITE_COPY)), L"复制");
    EXPECT_EQ(Text(GetDlgItem(dialog_, IDC_SUITE_COMPARE)), L"比较…");
    EXPECT_EQ(Text(GetDlgItem(dialog_, IDCANCEL)), L"关闭");
}

TEST_F(SuiteResultsDialog, TheTableLinesEndInCrLfAndNameTheEarlierReportWhenThereIsOne) {
    const SuiteReport earlier = FinishedReadSuite("Z:\\then.bin", 1000000);
    Open(&earlier);
    const std::wstring text = Text(Table());
    EXPECT_EQ(text, SuiteTableText(now_, &earlier));
    EXPECT_NE(text.find(L"then.bin"), std::wstring::npos);
    size_t lines = 0;
    for (size_t at = text.find(L'\n'); at != std::wstring::npos; at = text.find(L'\n', at + 1)) {
        EXPECT_EQ(text[at - 1], L'\r');
        ++lines;
    }
    // One line feed for each table line, so the last line ends in CR LF as well.
    EXPECT_EQ(lines, SuiteTableLines(now_, &earlier).size());
}

TEST_F(SuiteResultsDialog, CopyPutsTheTableOnTheClipboardAsText) {
    Open(nullptr);
    // SendMessageW returns after the dialog has handled the command, so the clipboard can be read
    // straight away.
    SendMessageW(dialog_, WM_COMMAND, IDC_SUITE_COPY, 0);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    std::wstring copied;
    if (data) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The handle stays the clipboard's property: the text is copied out before
            // CloseClipboard, and the handle is not freed.
            copied = text;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    EXPECT_EQ(copied, SuiteTableText(now_, nullptr));
}

TEST_F(SuiteResultsDialog, AtAnotherDpiTheTableKeepsAFixedPitchFontOfThatDpi) {
    Open(nullptr);
    LONG before = 0;
    ASSERT_TRUE(TableFontIsFixedPitch(&before));
    RECT suggested{};
    GetWindowRect(dialog_, &suggested);
    // The suggested rectangle is the window's present one, so the DPI is all that changes.
    SendMessageW(dialog_, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    LONG after = 0;
    EXPECT_TRUE(TableFontIsFixedPitch(&after)) << "the dialog's own font is not the table's";
    // The factor 2 is 192 over 96, so it holds for a dialog created at 96 DPI.
    EXPECT_EQ(after, 2 * before) << "twice the dots, twice the height";
    EXPECT_EQ(Text(Table()), SuiteTableText(now_, nullptr));
}

// Writes the bytes as they are to a file named after a temporary one, and returns the path; the
// caller deletes the file. Inside, the Win32 function of the same name needs its leading colons,
// as this one hides it.
std::wstring WriteFile(const std::string& text) {
    FilledTempFile holder(1, {0});
    const std::wstring path = holder.path() + L".json";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

TEST(SuiteReportFile, AnEarlierSuitesJsonReadsBackAndAnythingElseSaysWhy) {
    const SuiteReport then = FinishedReadSuite("Z:\\then.bin", 1000000);
    // Another JSON line stands before the summary, so the reader has to get past a line that is no
    // suite's result.
    const std::wstring good = WriteFile("{\"program\":\"velmora\",\"kind\":\"x\"}\n" + SuiteSummaryJson(then));
    SuiteReport read;
    std::wstring error;
    ASSERT_TRUE(ReadSuiteReportFile(good.c_str(), &read, &error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(read.target, then.target);
    EXPECT_EQ(read.cells.size(), then.cells.size());
    EXPECT_EQ(read.cells[2].averageBytesPerSecond, 1000000);

    const std::wstring notJson = WriteFile("average: 1.9 GB\n");
    EXPECT_FALSE(ReadSuiteReportFile(notJson.c_str(), &read, &error));
    // rfind from position 0 finds the text only at the very start, so this checks how the message
    // begins and leaves the reason after it open.
    EXPECT_EQ(error.rfind(L"The earlier suite report \"" + notJson + L"\" holds no suite's results: ", 0), 0u);

    const std::wstring missing = good + L".missing";
    EXPECT_FALSE(ReadSuiteReportFile(missing.c_str(), &read, &error));
    EXPECT_EQ(error.rfind(L"The earlier suite report \"" + missing + L"\" could not be read: ", 0), 0u);
    // The fixed words around the path take 47 characters, so more than 50 leaves at least 4 for
    // the reason.
    EXPECT_GT(error.size(), missing.size() + 50) << "with the system's reason";

    DeleteFileW(good.c_str());
    DeleteFileW(notJson.c_str());
}

}  // namespace

/*
 * Checks that SaveCrashLog appends a report's text to the log file as UTF-8 and hands the same
 * text back in a heap buffer. Each test works in a fresh folder: it passes a report through
 * SaveCrashLog, then compares the returned bytes with what is on disk. The two differ by the byte
 * order mark, which is expected in a log that was new or empty but not in the returned text.
 */
#include <gtest/gtest.h>

#include <string>

#include "crash/crash_report_rig_win.h"
#include "crash/crash_report_win.h"

namespace {

const std::string Bom = "\xEF\xBB\xBF";

// A crash log in a folder of its own, removed with everything in it at the end.
class SaveCrashLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id and the counter keep folder names apart between test processes and
        // between tests of one run.
        folder_ = TempFolder() + L"velmora-crashlog-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        path_ = folder_ + L"\\velmora.exe CrashLog.txt";
    }
    void TearDown() override {
        // RemoveDirectoryW removes only an empty folder, so the log has to go first.
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Saves `text` as a report's text and returns what SaveCrashLog gave back.
    std::string Save(const std::wstring& text, const std::wstring& logPath) {
        OwnedReport owned;
        wcscpy(owned.report.crashLogPath, logPath.c_str());
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        AppendCrashText(owned.report, L"%s", text.c_str());
        const SavedCrashLog saved = SaveCrashLog(owned.report);
        EXPECT_TRUE(saved.ok);
        // Tells a null buffer from empty text, which would give an empty string.
        if (!saved.utf8) return "<none>";
        std::string bytes(reinterpret_cast<const char*>(saved.utf8), static_cast<size_t>(saved.length));
        // The length leaves out the closing zero. The caller owns the buffer, so the bytes are
        // copied before it is freed.
        EXPECT_EQ(saved.utf8[saved.length], 0);
        HeapFree(GetProcessHeap(), 0, saved.utf8);
        return bytes;
    }

    std::wstring folder_;
    std::wstring path_;
};

TEST_F(SaveCrashLogTest, ReportsFollowEachOtherAfterOneByteOrderMark) {
    const std::wstring first = L"LogDateTime: 2014-06-07 05:42:49\r\n\r\n";
    // Chinese text and a character outside the basic plane (a surrogate pair).
    const std::wstring second = L"ModName: C:\\\x6D4B\x8BD5\\velmora.exe \xD83D\xDE00\r\n\r\n";
    // The surrogate pair D83D DE00 is one character, U+1F600, and so becomes the four bytes F0 9F
    // 98 80.
    const std::string secondUtf8 = "ModName: C:\\\xE6\xB5\x8B\xE8\xAF\x95\\velmora.exe \xF0\x9F\x98\x80\r\n\r\n";

    EXPECT_EQ(Save(first, path_), "LogDateTime: 2014-06-07 05:42:49\r\n\r\n");
    EXPECT_EQ(Save(second, path_), secondUtf8);
    EXPECT_EQ(ReadFileBytes(path_), Bom + "LogDateTime: 2014-06-07 05:42:49\r\n\r\n" + secondUtf8);
}

// A lone surrogate (Windows allows one in a file name) is written as U+FFFD, so that the
// crash log stays UTF-8 that any reader takes.
TEST_F(SaveCrashLogTest, ALoneSurrogateIsWrittenAsTheReplacement) {
    // The literal is split because the b would otherwise be read as a further hex digit of the
    // escape.
    const std::wstring text = L"ModName: C:\\a\xD800" L"b\\velmora.exe \xDC00\r\n\r\n";
    const std::string utf8 = "ModName: C:\\a\xEF\xBF\xBD" "b\\velmora.exe \xEF\xBF\xBD\r\n\r\n";
    EXPECT_EQ(Save(text, path_), utf8);
    EXPECT_EQ(ReadFileBytes(path_), Bom + utf8);
}

TEST_F(SaveCrashLogTest, FileThatAlreadyHoldsTextGetsNoByteOrderMark) {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "older\r\n", 7, &written, nullptr);
    // The file was opened without sharing, so it must be closed before SaveCrashLog can open it.
    CloseHandle(file);

    Save(L"newer\r\n", path_);
    EXPECT_EQ(ReadFileBytes(path_), "older\r\nnewer\r\n");
}

// The mark depends on the file having no content, not on the file being new.
TEST_F(SaveCrashLogTest, EmptyFileGetsTheByteOrderMark) {
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    Save(L"x\r\n", path_);
    EXPECT_EQ(ReadFileBytes(path_), Bom + "x\r\n");
}

TEST_F(SaveCrashLogTest, LogInAMissingFolderIsNotWrittenButTheTextComesBack) {
    // Save also expects ok to be true here, so an unwritten log does not count as a failed save.
    const std::wstring missing = folder_ + L"\\gone\\velmora.exe CrashLog.txt";
    EXPECT_EQ(Save(L"kept\r\n", missing), "kept\r\n");
    EXPECT_EQ(GetFileAttributesW((folder_ + L"\\gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SaveCrashLogTest, ReportWithoutTextSavesNothing) {
    OwnedReport owned;
    wcscpy(owned.report.crashLogPath, path_.c_str());
    const SavedCrashLog saved = SaveCrashLog(owned.report);
    ASSERT_TRUE(saved.ok);
    ASSERT_NE(saved.utf8, nullptr);
    EXPECT_EQ(saved.length, 0);
    EXPECT_EQ(saved.utf8[0], 0);
    HeapFree(GetProcessHeap(), 0, saved.utf8);
    EXPECT_EQ(ReadFileBytes(path_), "<missing>");
}

}  // namespace

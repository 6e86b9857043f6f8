/*
 * Drives the result log against real files in the temp folder and compares what lands on disk,
 * byte for byte, with text spelled out here. The fixture opens a log at a path in a fresh folder;
 * tests queue lines with LogPrint, push them out with LogFlush and read the file back. Some tests
 * start this same binary as a second process, steered by VELMORA_TEST_HOLD_ environment variables,
 * to keep the file open elsewhere. The log's state is the global resultLog, which outlives a test,
 * so each test has to leave it closed and a loss it caused marked as told.
 */
#include "log/result_log_win.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_tables.h"
#include "log/log_lines.h"
#include "state/app_state_win.h"

namespace {

// The UTF-8 byte order mark: expected once, at the start of a newly created file, and not again on
// append.
const std::string Bom = "\xEF\xBB\xBF";

// Only makes up a name; the caller creates the folder. The process id keeps parallel runs apart
// and the counter keeps calls within one run apart. GetTempPathW ends its result with a backslash,
// so none is added.
std::wstring TempFolder() {
    static int counter = 0;
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    return std::wstring(base) + L"velmora-log-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

// Any failure to open gives "<missing>", so an absent file does not compare equal to an empty one.
std::string ReadAll(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    // ReadFile reports the end of a file as success with zero bytes, so the loop has to test both
    // the result and the count.
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ResultLogFile : public ::testing::Test {
protected:
    // Opening the log does not create the file; the first flush that has text does. If an ASSERT
    // fails here, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        folder_ = TempFolder();
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        path_ = folder_ + L"\\results.txt";
        ASSERT_TRUE(OpenResultLog(path_.c_str()));
    }
    // Closing comes first because it writes pending text and may create the file. The file must
    // then go before the folder, since RemoveDirectoryW removes only empty folders.
    void TearDown() override {
        CloseResultLog();
        DeleteFileW(path_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::string File() const { return ReadAll(path_); }

    std::wstring folder_;
    std::wstring path_;
};

// One test as the window writes it: start line, block size, two results, stop line.
std::string WriteOneTest(const wchar_t* stamp) {
    LogPrint(LogStartLineFormat, stamp, L"\\\\.\\PHYSICALDRIVE1", 0, L"Write", L"Auto", L"sequential", 1);
    LogPrint(LogBlockSizeLineFormat, LogBlockSizeKilobytes(65536));
    // The rate helper doubles its argument, 1234 to 2468KB/s, and the offset helper divides by
    // 1024, 1048576 to 1024KB.
    LogPrint(LogResultLineFormat, LogRateKilobytesPerSecond(1234), 50, LogOffsetKilobytes(1048576));
    // 1535 / 1024 drops its remainder, so this offset prints as 1KB.
    LogPrint(LogResultLineFormat, LogRateKilobytesPerSecond(0), 99, LogOffsetKilobytes(1535));
    LogPrint(LogStopLineFormat, stamp, 2, L"2.4 MB");
    LogFlush(false);
    // Narrows unit by unit, which is right only for ASCII stamps.
    const std::string s(stamp, stamp + wcslen(stamp));
    // Spelled out rather than built from the Log formats, so a changed format makes the
    // comparisons fail.
    return "[Test Start " + s +
           "]\tdrive: \\\\.\\PHYSICALDRIVE1\tstart_offset: 0\tmode: Write\tblocksize: Auto\ttype: sequential\t"
           "parallel: 1\r\n"
           "blocksize: 64KB\r\n"
           "result: 2468KB/s\toffset: 50% 1024KB\r\n"
           "result: 0KB/s\toffset: 99% 1KB\r\n"
           "[Test Stop " + s + "]\terrors: 2\taverage: 2.4 MB\r\n";
}

TEST_F(ResultLogFile, ResultLinePrintsEveryOffsetInFull) {
    struct Case {
        int32_t rate;
        int32_t percent;
        int64_t offset;
        const char* line;
    };
    // The offsets sit around the 32-bit limit: 2199023254528 / 1024 is 2147483647, the largest
    // int32_t, and 1024 bytes more gives 2147483648, which needs 64 bits. -1536 gives -1 because
    // the division rounds toward zero; an arithmetic shift would give -2.
    const Case cases[] = {
        {0, 0, 0, "result: 0KB/s\toffset: 0% 0KB\r\n"},
        {2468, 50, 1048576, "result: 2468KB/s\toffset: 50% 1024KB\r\n"},
        {-1, 99, -1536, "result: -1KB/s\toffset: 99% -1KB\r\n"},
        {INT32_MAX, 100, 2199023254528, "result: 2147483647KB/s\toffset: 100% 2147483647KB\r\n"},
        {1, 50, 2199023255552, "result: 1KB/s\toffset: 50% 2147483648KB\r\n"},        // 2 TiB
        {7, 75, 3298534883328, "result: 7KB/s\toffset: 75% 3221225472KB\r\n"},        // 3 TiB
        {7, 75, 3298534884352, "result: 7KB/s\toffset: 75% 3221225473KB\r\n"},
        {INT32_MIN, 1, INT64_MAX, "result: -2147483648KB/s\toffset: 1% 9007199254740991KB\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        LogPrint(LogResultLineFormat, c.rate, c.percent, LogOffsetKilobytes(c.offset));
        expected += c.line;
    }
    LogFlush(false);
    EXPECT_EQ(File(), Bom + expected);
}

TEST_F(ResultLogFile, NewFileStartsWithTheMarkThenTheStartLine) {
    const std::string test = WriteOneTest(L"1/2/2025 10:00:00");
    EXPECT_EQ(File(), Bom + test);
}

TEST_F(ResultLogFile, LaterTestsOfThisAndOfALaterRunAppendWithoutASecondMark) {
    const std::string first = WriteOneTest(L"a");
    const std::string second = WriteOneTest(L"b");
    // A later run: the log starts over with nothing in memory and finds the file.
    CloseResultLog();
    ASSERT_TRUE(OpenResultLog(path_.c_str()));
    const std::string third = WriteOneTest(L"c");
    EXPECT_EQ(File(), Bom + first + second + third);
}

TEST_F(ResultLogFile, DeletedFileIsCreatedAgainWithTheMark) {
    WriteOneTest(L"a");
    // Deleted between two flushes, so the second has to create the file afresh. The first test's
    // text was already written and must not come back.
    ASSERT_TRUE(DeleteFileW(path_.c_str()));
    const std::string second = WriteOneTest(L"b");
    EXPECT_EQ(File(), Bom + second);
}

TEST_F(ResultLogFile, LinesWaitInMemoryUntilAFlush) {
    LogPrint(LogBlockSizeLineFormat, 64);
    // The log is open and holds a line, yet no file may exist: creating it belongs to the flush.
    EXPECT_FALSE(Exists(path_));
    CloseResultLog();  // logging switched off (or shutdown) writes what is pending
    EXPECT_EQ(File(), Bom + "blocksize: 64KB\r\n");
    LogPrint(LogBlockSizeLineFormat, 128);  // off: nothing collected
    EXPECT_TRUE(resultLog.pending.bytes.empty());
}

TEST_F(ResultLogFile, ChineseModeLabelArrivesAsUtf8) {
    // Entry 3 is picked by position, so reordering modeChoices breaks the expected bytes. The cast
    // relies on the label being 16-bit units, the size of wchar_t on Windows.
    LogPrint(LogStartLineFormat, L"t", L"\\\\.\\D:", 5, reinterpret_cast<const wchar_t*>(modeChoices[3].label),
             L"64KB", L"burst", 16);
    LogFlush(false);
    EXPECT_EQ(File(), Bom +
                          "[Test Start t]\tdrive: \\\\.\\D:\tstart_offset: 5\t"
                          "mode: \xE5\x86\x99+\xE8\xAF\xBB+\xE6\x95\x88\xE9\xAA\x8C\t"
                          "blocksize: 64KB\ttype: burst\tparallel: 16\r\n");
}

TEST_F(ResultLogFile, OverlongLineIsCutBetweenCharactersAndEndsItsLine) {
    // This character takes three bytes in UTF-8, so 2000 of them make 6000 bytes, far more than
    // one line may hold.
    const std::wstring longText(2000, L'\x8BFB');
    LogPrint(L"%s\r\n", longText.c_str());
    LogPrint(LogBlockSizeLineFormat, 64);
    LogFlush(false);
    const std::string file = File();
    std::string cut;
    // A 341st character would bring the text and its line end to 1,025 bytes.
    for (int i = 0; i < 340; ++i) cut += "\xE8\xAF\xBB";  // 1,020 bytes + CR LF fit in 1,023
    EXPECT_EQ(file, Bom + cut + "\r\nblocksize: 64KB\r\n");
}

TEST_F(ResultLogFile, MoreThanTheStoreIsWrittenInPiecesBeforeTheLineThatWouldNotFit) {
    std::string expected;
    // Mirrors the fill level of the log's own store, to predict which line forces a write.
    int64_t pending = 0;
    int pieces = 0;
    for (int n = 0; n < 6000; ++n) {
        // For n = 150 the line reads 150KB/s, 50% and 1050KB. The offset is passed as 64 bits, the
        // width the other tests print it in.
        LogPrint(LogResultLineFormat, n, n % 100, int64_t{n} * 7);
        const std::string line =
            "result: " + std::to_string(n) + "KB/s\toffset: " + std::to_string(n % 100) + "% " + std::to_string(n * 7) + "KB\r\n";
        // A line that fills the store exactly still fits; only one that would exceed it forces a
        // write.
        if (pending + static_cast<int64_t>(line.size()) > LogPendingCapacity) {
            ++pieces;
            // Read before this line joins the expected text: the file must hold everything up to
            // it, while the line itself waits in memory.
            EXPECT_EQ(File(), Bom + expected) << "written before line " << n;
            pending = 0;
        }
        pending += static_cast<int64_t>(line.size());
        expected += line;
    }
    LogFlush(false);
    // Without this, a store too large to overflow would let the test pass with the check in the
    // loop never run.
    EXPECT_GE(pieces, 2);
    EXPECT_EQ(File(), Bom + expected);
}

TEST_F(ResultLogFile, FileHeldByAnotherProgramKeepsTheTextWithoutHoldingTheWindowThenGetsItInOrder) {
    const std::string earlier = WriteOneTest(L"a");

    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    const std::wstring readyName = L"velmora-hold-ready-" + tag;
    const std::wstring releasedName = L"velmora-hold-released-" + tag;
    // Both events are manual-reset. The released event is waited on twice below, and an auto-reset
    // one would be used up by the first wait, leaving the second to time out.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, releasedName.c_str());
    ASSERT_TRUE(ready && released);

    // The child inherits this environment because CreateProcessW gets a null environment block, so
    // the variables must be set before it starts.
    SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_FILE", path_.c_str());
    SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_MS", L"700");
    SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_READY", readyName.c_str());
    SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_RELEASED", releasedName.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Quoted because the path may contain blanks, and kept in a writable string because
    // CreateProcessW may modify its command line.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION holder{};
    const BOOL started =
        CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder);
    // Cleared before the ASSERT that could leave the test, so a process started later does not
    // inherit it.
    SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_FILE", nullptr);
    ASSERT_TRUE(started);
    // Writing must not begin before the child has signalled. The limit turns a child that never
    // does into a failed test instead of a hang.
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);

    const std::string second = WriteOneTest(L"b");  // its flush meets the held file
    // Still held when the flush returned: it did not wait for the other program.
    if (WaitForSingleObject(released, 0) != WAIT_OBJECT_0) {
        // Checked only if the release has not been signalled yet: on a slow machine the 700 ms may
        // pass before the flush, and the text may then be written already.
        EXPECT_FALSE(resultLog.pending.bytes.empty()) << "the text waits while the file is held";
        EXPECT_EQ(resultLog.flush.failure, 0u);
    }
    ASSERT_EQ(WaitForSingleObject(released, 30000), WAIT_OBJECT_0);
    // The holder says "released" just before it closes the file; its end is when the
    // file is surely free.
    ASSERT_EQ(WaitForSingleObject(holder.hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(LogFlush(false), FlushOutcome::Written);
    EXPECT_EQ(File(), Bom + earlier + second);

    // Starts at a value other than 0, so a failed query cannot pass for a successful exit.
    DWORD exitCode = 99;
    GetExitCodeProcess(holder.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u) << "the holder had the file to itself";
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    CloseHandle(ready);
    CloseHandle(released);
}

// This test binary started again as another program that holds `path` open without
// sharing until Release().
class FileHolder {
public:
    // Returns once the child signals ready or 30 seconds pass. The outcome is left in started_, so
    // a test must check holding() before relying on the file being held. The hold ends on an event
    // here, not after a set time.
    explicit FileHolder(const std::wstring& path) {
        const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        const std::wstring readyName = L"velmora-hold-ready-" + tag;
        const std::wstring untilName = L"velmora-hold-until-" + tag;
        ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        release_ = CreateEventW(nullptr, TRUE, FALSE, untilName.c_str());
        SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_FILE", path.c_str());
        SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_READY", readyName.c_str());
        SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_UNTIL", untilName.c_str());
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        started_ = ready_ && release_ &&
                   CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process_);
        SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_FILE", nullptr);
        SetEnvironmentVariableW(L"VELMORA_TEST_HOLD_UNTIL", nullptr);
        // A child that runs but never signals counts as not started, though process_ stays filled
        // in. Release() therefore goes by the process handle, not by started_, and still ends it.
        started_ = started_ && WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0;
    }
    // Also covers a test that an ASSERT leaves early: the holder is told to end before the
    // fixture's TearDown deletes the file. After an explicit Release() the second call is
    // harmless, since the process has ended and its handle is still open.
    ~FileHolder() {
        Release();
        if (process_.hProcess) CloseHandle(process_.hProcess);
        if (process_.hThread) CloseHandle(process_.hThread);
        if (ready_) CloseHandle(ready_);
        if (release_) CloseHandle(release_);
    }
    // A copy would close the same handles twice.
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool holding() const { return started_; }
    // Lets go of the file; true when the holder had it to itself all along.
    bool Release() {
        if (!process_.hProcess) return false;
        SetEvent(release_);
        WaitForSingleObject(process_.hProcess, 30000);
        DWORD exitCode = 99;
        // If the wait timed out, this yields STILL_ACTIVE, which is not 0, so the result is false.
        GetExitCodeProcess(process_.hProcess, &exitCode);
        return exitCode == 0;
    }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// Two tests as run control logs them (each Start sets the log up again, each Stop writes
// its stop line and flushes) while another program holds the file: nothing is lost, and
// once the file is free both tests arrive, in order.
TEST_F(ResultLogFile, TwoTestsWhileAnotherProgramHoldsTheFileReachItInOrderOnceItIsFree) {
    FileHolder holder(path_);
    ASSERT_TRUE(holder.holding());
    const std::string first = WriteOneTest(L"1");
    EXPECT_FALSE(resultLog.pending.bytes.empty());
    // Setting the log up again must keep the text still pending from the first test.
    ASSERT_TRUE(OpenResultLog(path_.c_str()));  // the next Start
    const std::string second = WriteOneTest(L"2");
    EXPECT_EQ(LogFlush(false), FlushOutcome::Kept);  // the retry timer, while still held
    // Text that waits for a retry is not a loss, so there is nothing to tell.
    EXPECT_FALSE(resultLog.flush.failureUntold);
    ASSERT_TRUE(holder.Release());
    EXPECT_EQ(LogFlush(false), FlushOutcome::Written);
    EXPECT_EQ(File(), Bom + first + second);
    EXPECT_FALSE(resultLog.flush.failureUntold);
}

TEST_F(ResultLogFile, TextAFileStillHeldWhenLoggingEndsRefusesIsToldWithItsLines) {
    FileHolder holder(path_);
    ASSERT_TRUE(holder.holding());
    WriteOneTest(L"1");
    // No retry follows a close, so text the held file refuses now is lost, unlike after an
    // ordinary flush.
    CloseResultLog();  // logging switched off, or the program ends
    EXPECT_TRUE(resultLog.flush.failureUntold);
    EXPECT_EQ(resultLog.flush.failure, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    // The five lines are the start, the block size, two results and the stop. Only the first and
    // last are quoted, with tabs turned into blanks and line ends left off.
    EXPECT_EQ(LogLossText(resultLog.flush.lost),
              "5 lines were lost, from \"[Test Start 1] drive: \\\\.\\PHYSICALDRIVE1 start_offset: 0 mode: Write "
              "blocksize: Auto type: sequential parallel: 1\" to \"[Test Stop 1] errors: 2 average: 2.4 MB\".");
    // The untold mark survives a new OpenResultLog, so it would otherwise carry over into later
    // tests.
    MarkLogLossTold(resultLog.flush);
    ASSERT_TRUE(holder.Release());
    ASSERT_TRUE(OpenResultLog(path_.c_str()));  // for TearDown
}

// Run control's start line for a test whose target then fails to open: taken back
// while it waits, so the file never shows a test that did not run.
TEST_F(ResultLogFile, AStartLineTakenBackNeverReachesTheFile) {
    const std::string earlier = WriteOneTest(L"1");
    // Taken before the start line is printed, so it marks where that line begins in the log.
    const uint64_t start = LogPosition();
    LogPrint(LogStartLineFormat, L"2", L"C:\\gone.bin", 0, L"Read", L"Auto", L"sequential", 1);
    EXPECT_TRUE(TakeBackLog(start));
    LogFlush(false);
    EXPECT_EQ(File(), Bom + earlier);
    // One position earlier lies in the first test's text, which has been flushed.
    EXPECT_FALSE(TakeBackLog(start - 1)) << "written text is not taken back";
}

TEST(ResultLogFolder, MissingFolderIsRecognisedSoTheTextIsDroppedAtOnceAndTold) {
    // TempFolder() creates nothing, so both folders in this path are missing. That is also why
    // this test does without the fixture and closes the log itself.
    const std::wstring path = TempFolder() + L"\\no-such-folder\\results.txt";
    Win32LogFile file(path.c_str());
    uint32_t error = 0;
    EXPECT_EQ(file.OpenExclusive(&error), LogOpenResult::Failed);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));

    ASSERT_TRUE(OpenResultLog(path.c_str()));
    LogPrint(LogBlockSizeLineFormat, 64);
    // A missing folder is given up on at the first flush, whereas a file held by another program
    // gives Kept.
    EXPECT_EQ(LogFlush(false), FlushOutcome::GivenUp);
    EXPECT_TRUE(resultLog.pending.bytes.empty());
    EXPECT_EQ(resultLog.flush.failure, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(resultLog.flush.failureUntold);
    EXPECT_FALSE(Exists(path));
    // The next test's start sets the log up again: the failure is still there to be told.
    ASSERT_TRUE(OpenResultLog(path.c_str()));
    EXPECT_TRUE(resultLog.flush.failureUntold);
    CloseResultLog();
    MarkLogLossTold(resultLog.flush);
}

TEST(ResultLogTimestamp, DateAndTimeSeparatedByOneBlank) {
    wchar_t stamp[LogTimestampUnits];
    // Filled with a visible character, so units that FormatTimestamp leaves untouched are not zero
    // and would show up in the text.
    wmemset(stamp, L'#', LogTimestampUnits);
    FormatTimestamp(stamp);
    const std::wstring text = stamp;
    ASSERT_LT(text.size(), static_cast<size_t>(LogTimestampUnits));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.front(), L' ');
    EXPECT_NE(text.back(), L' ');

    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t date[64];
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, date, 64);
    std::wstring trimmed = date;
    // A locale's date format may bring blanks at either end, which the stamp must not have.
    trimmed.erase(0, trimmed.find_first_not_of(L' '));
    trimmed.erase(trimmed.find_last_not_of(L' ') + 1);
    // For a date such as 1/2/2025, eight characters, this compares the first nine of the stamp.
    EXPECT_EQ(text.substr(0, trimmed.size() + 1), trimmed + L" ") << "the short date, then one blank";
    // Only a colon is looked for, as the clock has moved on since the stamp was made.
    EXPECT_NE(text.find(L':', trimmed.size()), std::wstring::npos) << "then the time";
}

}  // namespace

/*
 * Drives WriteMiniDump with substitutes for the system's dump function, so that success, failure
 * and a fault inside it can be brought about at will. Each substitute notes its arguments in the
 * global seen and writes a marker into the file it was handed. The tests then compare three
 * things: the arguments, the report's text and path, and the dump files in the temporary folder.
 * Since seen is shared, it is cleared before each run that checks its call count.
 */
#include <gtest/gtest.h>

#include <string>

#include "crash/crash_report_rig_win.h"
#include "crash/crash_report_win.h"

namespace {

// What the dump function was called with; the substitutes below record it.
struct DumpCall {
    int calls;
    HANDLE process;
    DWORD processId;
    HANDLE file;
    MINIDUMP_TYPE type;
    bool hasException;
    MINIDUMP_EXCEPTION_INFORMATION exception;
    bool hasUserStreams;
    bool hasCallback;
};
// A global, because the dump function's signature has no room for a context of the caller's.
DumpCall seen;

const char Marker[] = "MDMP from a substitute";

void Record(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type, PMINIDUMP_EXCEPTION_INFORMATION exception,
            PMINIDUMP_USER_STREAM_INFORMATION userStreams, PMINIDUMP_CALLBACK_INFORMATION callback) {
    ++seen.calls;
    seen.process = process;
    seen.processId = processId;
    seen.file = file;
    seen.type = type;
    seen.hasException = exception != nullptr;
    // Copies the structure, so that the later checks do not depend on the caller's still existing.
    if (exception) seen.exception = *exception;
    seen.hasUserStreams = userStreams != nullptr;
    seen.hasCallback = callback != nullptr;
    DWORD written = 0;
    // Writes the 22 characters without the closing null, so that the file's content equals Marker
    // as a string.
    WriteFile(file, Marker, sizeof Marker - 1, &written, nullptr);
}

BOOL WINAPI DumpThatSucceeds(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                             PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                             PMINIDUMP_CALLBACK_INFORMATION callback) {
    Record(process, processId, file, type, exception, userStreams, callback);
    return TRUE;
}

BOOL WINAPI DumpThatFails(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                          PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                          PMINIDUMP_CALLBACK_INFORMATION callback) {
    Record(process, processId, file, type, exception, userStreams, callback);
    return FALSE;
}

BOOL WINAPI DumpThatFaults(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                           PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                           PMINIDUMP_CALLBACK_INFORMATION callback) {
    // Records and writes first, so that a half-finished file exists when the fault comes. The
    // volatile qualifiers below keep the compiler from dropping the write through null.
    Record(process, processId, file, type, exception, userStreams, callback);
    volatile int* volatile target = nullptr;
    *target = 1;
    return TRUE;
}

class WriteMiniDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = DumpCall{};
        MakeAccessViolation(fault_, nullptr);
        owned_.report.exceptionPointers = &fault_.pointers;
        // Text that is already there shows whether a dump appends its line or, when it fails,
        // leaves the report as it was.
        AppendCrashText(owned_.report, L"before\r\n");
    }

    // Declared before owned_, and so destroyed after it: the report points into this fault.
    CapturedFault fault_;
    OwnedReport owned_;
};

TEST_F(WriteMiniDumpTest, WrittenDumpIsNamedInTheTextAndKeptInTheTemporaryFolder) {
    const std::set<std::wstring> before = DumpFilesInTemp();
    WriteMiniDump(owned_.report, DumpThatSucceeds);

    const std::wstring path = owned_.report.dumpPath;
    EXPECT_EQ(owned_.Text(), L"before\r\nDmpFile: " + path + L"\r\n");
    const std::wstring folder = TempFolder();
    // rfind with start 0 can match only at the beginning, so this is a test for the prefix.
    ASSERT_EQ(path.rfind(folder + L"dmp", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), L".tmp");
    // No further backslash after the folder: the file lies directly in it.
    EXPECT_EQ(path.find(L'\\', folder.size()), std::wstring::npos) << path;
    EXPECT_EQ(ReadFileBytes(path), Marker);
    EXPECT_EQ(DumpFilesInTemp().size(), before.size() + 1);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.process, GetCurrentProcess());
    EXPECT_EQ(seen.processId, GetCurrentProcessId());
    EXPECT_EQ(seen.type, MiniDumpNormal);
    ASSERT_TRUE(seen.hasException);
    EXPECT_EQ(seen.exception.ThreadId, GetCurrentThreadId());
    EXPECT_EQ(seen.exception.ExceptionPointers, &fault_.pointers);
    // FALSE says that the exception pointers are addresses in the calling process itself.
    EXPECT_EQ(seen.exception.ClientPointers, FALSE);
    EXPECT_FALSE(seen.hasUserStreams);
    EXPECT_FALSE(seen.hasCallback);
}

TEST_F(WriteMiniDumpTest, OnlyTheFirstDumpBecomesTheReportsDump) {
    WriteMiniDump(owned_.report, DumpThatSucceeds);
    const std::wstring first = owned_.report.dumpPath;
    WriteMiniDump(owned_.report, DumpThatSucceeds);
    const std::vector<std::wstring> lines = SplitLines(owned_.Text());
    ASSERT_EQ(lines.size(), 3u);
    // Skips the nine characters of "DmpFile: ".
    const std::wstring second = lines[2].substr(9);
    EXPECT_EQ(lines[1], L"DmpFile: " + first);
    EXPECT_EQ(lines[2], L"DmpFile: " + second);
    EXPECT_NE(first, second);
    EXPECT_STREQ(owned_.report.dumpPath, first.c_str());
    EXPECT_EQ(ReadFileBytes(second), Marker);
    // The report's dumpPath names only the first file, so the test deletes the second itself.
    DeleteFileW(second.c_str());
}

TEST_F(WriteMiniDumpTest, FailedDumpLeavesNoLineAndNoFile) {
    struct Case {
        const char* what;
        MiniDumpWriteDumpFn dumpFunction;
    };
    const Case cases[] = {{"returns FALSE", DumpThatFails}, {"faults", DumpThatFaults}};
    for (const Case& c : cases) {
        seen = DumpCall{};
        const std::set<std::wstring> before = DumpFilesInTemp();
        WriteMiniDump(owned_.report, c.dumpFunction);
        // One call means that the substitute had already written to the file, so the unchanged
        // folder below shows that the file was deleted again.
        EXPECT_EQ(seen.calls, 1) << c.what;
        EXPECT_EQ(owned_.Text(), L"before\r\n") << c.what;
        EXPECT_STREQ(owned_.report.dumpPath, L"") << c.what;
        // Compares the names and not just their number, so a file swapped for another would show.
        EXPECT_EQ(DumpFilesInTemp(), before) << c.what;
    }
}

TEST_F(WriteMiniDumpTest, ReportWithoutACompleteExceptionPassesNoExceptionInformation) {
    EXCEPTION_POINTERS noRecord = {nullptr, &fault_.context};
    EXCEPTION_POINTERS noContext = {&fault_.record, nullptr};
    // No pointers at all, a missing record and a missing context must all lead to a dump without
    // exception information, not to a missing dump.
    for (EXCEPTION_POINTERS* pointers : {static_cast<EXCEPTION_POINTERS*>(nullptr), &noRecord, &noContext}) {
        seen = DumpCall{};
        // A new report for each turn, because a report keeps the path of its first dump.
        OwnedReport owned;
        owned.report.exceptionPointers = pointers;
        WriteMiniDump(owned.report, DumpThatSucceeds);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_FALSE(seen.hasException);
        EXPECT_EQ(ReadFileBytes(owned.report.dumpPath), Marker);
    }
}

}  // namespace

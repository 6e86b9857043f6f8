// Crashes reported through the three doors, for real: an invalid parameter passed to a
// runtime function, an allocation that the runtime's new handler cannot save, and an
// unhandled fault on a second thread of a child process, which this binary starts as
// itself. Each report is read back from the crash log and its dump.
#include "crash/crash_capture_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "shared/crash_prompt_support_win.h"
#include "state/app_state_win.h"

namespace {

// Set only in the child this file starts; its test does nothing elsewhere.
constexpr wchar_t RoleVariable[] = L"VELMORA_CRASH_TEST_ROLE";
constexpr wchar_t ThreadFileVariable[] = L"VELMORA_CRASH_TEST_THREAD_FILE";
constexpr wchar_t FaultingChildRole[] = L"fault";
constexpr wchar_t ChildFilter[] = L"--gtest_filter=CrashFilterChild.*";
constexpr DWORD ChildTimeoutMs = 120000;

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring ProgramFileName() {
    const std::wstring path = ProgramPath();
    return path.substr(path.find_last_of(L'\\') + 1);
}

std::wstring CrashLogPath() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + ProgramFileName() + L" CrashLog.txt";
}

std::string ReadFileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    return text;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The crash log's reports, each as its lines without the empty line that closes it.
// `complete` is false when the file does not end right after a closing empty line.
struct CrashLog {
    bool startsWithMark;
    bool complete;
    std::vector<std::vector<std::wstring>> reports;
};

CrashLog ReadCrashLog() {
    std::string bytes = ReadFileBytes(CrashLogPath());
    CrashLog log{};
    log.startsWithMark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (log.startsWithMark) bytes.erase(0, 3);
    const std::wstring text = FromUtf8(bytes);
    std::vector<std::wstring> report;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        const std::wstring line = text.substr(start, end - start);
        if (line.empty()) {
            log.reports.push_back(report);
            report.clear();
        } else {
            report.push_back(line);
        }
    }
    log.complete = start == text.size() && report.empty();
    return log;
}

// Checks one report line by line and gives the dump it names (empty when none).
std::wstring ExpectWholeReport(const std::vector<std::wstring>& lines, DWORD processId, DWORD threadId) {
    static const wchar_t* const Heads[] = {L"LogDateTime: ", L"ProgStartTime: ", L"LogFile: ",     L"ModName: ",
                                           L"ModVer: ",      L"ProcessID: ",     L"MemoryAvail: ", L"WinVer: ",
                                           L"DmpFile: ",     L"ModuleList:"};
    constexpr size_t HeadCount = sizeof Heads / sizeof Heads[0];
    EXPECT_GT(lines.size(), HeadCount);
    if (lines.size() <= HeadCount) return std::wstring();
    for (size_t i = 0; i < HeadCount; ++i) {
        EXPECT_TRUE(StartsWith(lines[i], Heads[i]))
            << "line " << i << " should start with " << testing::PrintToString(std::wstring(Heads[i]));
    }
    EXPECT_EQ(lines[2], L"LogFile: " + CrashLogPath());
    EXPECT_EQ(lines[3], L"ModName: " + ProgramPath());
    EXPECT_EQ(lines[5], L"ProcessID: " + std::to_wstring(processId) + L",  ThreadID: " + std::to_wstring(threadId));

    bool programListed = false;
    for (size_t i = HeadCount; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][0], L'\t') << "module line " << i;
        if (StartsWith(lines[i], L"\t" + ProgramFileName() + L": 0x")) programListed = true;
    }
    EXPECT_TRUE(programListed);

    const std::wstring dumpPath = lines[8].substr(wcslen(L"DmpFile: "));
    EXPECT_EQ(ReadFileBytes(dumpPath).substr(0, 4), "MDMP") << testing::PrintToString(dumpPath);
    return dumpPath;
}

bool PromptNamesProgramAndMaker(const std::wstring& prompt) {
    return prompt.find(ProgramFileName()) != std::wstring::npos && prompt.find(L"Brannock") != std::wstring::npos;
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// What the hooks looked like whenever the report showed the question to the user (read
// by the user's thread while the box is open): the reporter is disarmed while it reports.
struct StateSeen {
    LONG installCount;
    HLOCAL reserveBlock;
};
std::vector<StateSeen> statesAtPrompt;

void RecordStateAtPrompt() { statesAtPrompt.push_back({crashCaptureState.installCount, crashCaptureState.reserveBlock}); }

void ExpectDisarmedAtEveryPrompt() {
    EXPECT_FALSE(statesAtPrompt.empty());
    for (const StateSeen& state : statesAtPrompt) {
        EXPECT_EQ(state.installCount, 0);
        EXPECT_EQ(state.reserveBlock, nullptr);
    }
}

// Armed as start-up arms, in a process whose crash log starts empty; disarmed again and
// the reports' files deleted at the end.
class CrashFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(crashCaptureState.installCount, 0);
        DeleteFileW(CrashLogPath().c_str());
        originalFilter_ = SetUnhandledExceptionFilter(nullptr);
    }
    void TearDown() override {
        while (crashCaptureState.installCount > 0) RemoveCrashCapture();
        appState.crashCaptureActive = false;
        crashRuntimeLibrary = nullptr;
        SetUnhandledExceptionFilter(originalFilter_);
        for (const std::wstring& dump : dumps_) DeleteFileW(dump.c_str());
        DeleteFileW(CrashLogPath().c_str());
    }

    void ExpectArmed() {
        EXPECT_EQ(crashCaptureState.installCount, 1);
        EXPECT_TRUE(crashCaptureState.entryPatched);
        EXPECT_NE(crashCaptureState.reserveBlock, nullptr);
        EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
    }

    std::vector<std::wstring> dumps_;
    LPTOP_LEVEL_EXCEPTION_FILTER originalFilter_ = nullptr;
};

using WideCopyFn = int (*)(wchar_t*, size_t, const wchar_t*);

// Wine's msvcrt.dll does not let a program set its invalid-parameter handler, so the
// runtime here is one of Wine's versioned runtimes, whose secure functions call it.
TEST_F(CrashFilterTest, EachInvalidParameterGivesOneReportAndTheFunctionsError) {
    const HMODULE runtime = LoadLibraryW(L"msvcr100.dll");
    ASSERT_NE(runtime, nullptr);
    const auto copy = Export<WideCopyFn>(runtime, "wcscpy_s");
    ASSERT_NE(copy, nullptr);
    crashRuntimeLibrary = runtime;
    StartCrashCapture(nullptr);
    ASSERT_TRUE(crashCaptureState.invalidParameterHooked);

    CrashPromptAnswerer answerer(GetCurrentProcessId(), IDNO, RecordStateAtPrompt);
    for (size_t round = 1; round <= 2; ++round) {
        statesAtPrompt.clear();
        EXPECT_EQ(copy(nullptr, 4, L"x"), EINVAL);
        ExpectDisarmedAtEveryPrompt();
        ExpectArmed();

        const CrashLog log = ReadCrashLog();
        EXPECT_TRUE(log.startsWithMark);
        EXPECT_TRUE(log.complete);
        ASSERT_EQ(log.reports.size(), round);
        dumps_.push_back(ExpectWholeReport(log.reports.back(), GetCurrentProcessId(), GetCurrentThreadId()));
    }

    const std::vector<std::wstring> prompts = answerer.texts();
    ASSERT_EQ(prompts.size(), 2u);
    for (const std::wstring& prompt : prompts)
        EXPECT_TRUE(PromptNamesProgramAndMaker(prompt)) << testing::PrintToString(prompt);

    RemoveCrashCapture();
    appState.crashCaptureActive = false;
    FreeLibrary(runtime);
}

using SetNewModeFn = int (*)(int);

// Turns the runtime's new mode off, which ends its allocation retries, as soon as a
// second question shows the new handler asking for retries without end, or after a long
// while without an end; the test then fails instead of hanging.
class RetryWatchdog {
public:
    RetryWatchdog(const CrashPromptAnswerer& answerer, SetNewModeFn setNewMode)
        : answerer_(answerer), setNewMode_(setNewMode), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    }
    ~RetryWatchdog() {
        SetEvent(stop_);
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        CloseHandle(stop_);
    }
    RetryWatchdog(const RetryWatchdog&) = delete;
    RetryWatchdog& operator=(const RetryWatchdog&) = delete;
    bool tripped() const { return tripped_ != 0; }

private:
    static DWORD WINAPI Watch(void* self) {
        auto* watchdog = static_cast<RetryWatchdog*>(self);
        for (int rounds = 0; WaitForSingleObject(watchdog->stop_, 50) == WAIT_TIMEOUT; ++rounds) {
            if (watchdog->answerer_.texts().size() > 1 || rounds > 2400) {
                watchdog->setNewMode_(0);
                watchdog->tripped_ = 1;
                break;
            }
        }
        return 0;
    }

    const CrashPromptAnswerer& answerer_;
    SetNewModeFn setNewMode_;
    HANDLE stop_;
    HANDLE thread_ = nullptr;
    volatile LONG tripped_ = 0;
};

TEST_F(CrashFilterTest, AnAllocationTheNewHandlerCannotSaveGivesOneReportAndFails) {
    const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    const auto setNewMode = Export<SetNewModeFn>(runtime, "?_set_new_mode@@YAHH@Z");
    const auto allocate = Export<void* (*)(size_t)>(runtime, "malloc");
    ASSERT_NE(setNewMode, nullptr);
    ASSERT_NE(allocate, nullptr);
    StartCrashCapture(nullptr);
    ASSERT_TRUE(crashCaptureState.runtimeErrorHooked);

    const int previousMode = setNewMode(1);
    void* block = reinterpret_cast<void*>(1);
    {
        statesAtPrompt.clear();
        CrashPromptAnswerer answerer(GetCurrentProcessId(), IDNO, RecordStateAtPrompt);
        RetryWatchdog watchdog(answerer, setNewMode);
        block = allocate(size_t{1} << 62);
        EXPECT_FALSE(watchdog.tripped()) << "the new handler asked for retries without end";
        ExpectDisarmedAtEveryPrompt();
        EXPECT_EQ(answerer.texts().size(), 1u);
    }
    setNewMode(previousMode);
    EXPECT_EQ(block, nullptr);
    ExpectArmed();

    const CrashLog log = ReadCrashLog();
    EXPECT_TRUE(log.complete);
    ASSERT_EQ(log.reports.size(), 1u);
    dumps_.push_back(ExpectWholeReport(log.reports[0], GetCurrentProcessId(), GetCurrentThreadId()));
}

DWORD WINAPI WriteToNull(void*) {
    volatile int* volatile target = nullptr;
    *target = 1;
    return 0;
}

// The child's side: armed as start-up arms it, it faults on a second thread and is ended
// by the fault once the report is made. Reaching the end of this test is the failure.
TEST(CrashFilterChild, FaultsOnASecondThread) {
    if (EnvironmentValue(RoleVariable) != FaultingChildRole) {
        GTEST_SKIP() << "runs only as the child that CrashFilterTest starts";
    }
    appState.moduleInstance = GetModuleHandleW(nullptr);
    StartCrashCapture(nullptr);

    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, WriteToNull, nullptr, CREATE_SUSPENDED, &threadId);
    ASSERT_NE(thread, nullptr);
    const std::string idText = std::to_string(threadId);
    HANDLE file =
        CreateFileW(EnvironmentValue(ThreadFileVariable).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, idText.data(), static_cast<DWORD>(idText.size()), &written, nullptr);
    CloseHandle(file);

    ResumeThread(thread);
    WaitForSingleObject(thread, ChildTimeoutMs);
    FAIL() << "the fault did not end the process";
}

// This process's environment for the child: the role and the thread file added, and
// without GoogleTest's variables, so that the child writes no result file over ours.
std::vector<wchar_t> ChildEnvironment(const std::wstring& threadFile) {
    std::vector<wchar_t> block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"GTEST_", 6) == 0 || _wcsnicmp(entry, L"VELMORA_CRASH_TEST_", 19) == 0) continue;
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    for (const std::wstring& entry : {std::wstring(RoleVariable) + L"=" + FaultingChildRole,
                                      std::wstring(ThreadFileVariable) + L"=" + threadFile}) {
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

TEST_F(CrashFilterTest, AnUnhandledFaultOnAnotherThreadIsReportedAndEndsTheProcess) {
    wchar_t folder[MAX_PATH];
    wchar_t threadFile[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    ASSERT_NE(GetTempFileNameW(folder, L"vct", 0, threadFile), 0u);

    const std::wstring self = ProgramPath();
    std::wstring commandLine = L"\"" + self + L"\" " + ChildFilter;
    std::vector<wchar_t> environment = ChildEnvironment(threadFile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), nullptr, &startup, &child))
        << GetLastError();

    std::vector<std::wstring> prompts;
    {
        CrashPromptAnswerer answerer(child.dwProcessId, IDNO);
        const bool ended = WaitForSingleObject(child.hProcess, ChildTimeoutMs) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(child.hProcess, 1);
        EXPECT_TRUE(ended);
        prompts = answerer.texts();
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const std::string threadIdText = ReadFileBytes(threadFile);
    DeleteFileW(threadFile);

    EXPECT_EQ(exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(PromptNamesProgramAndMaker(prompts[0])) << testing::PrintToString(prompts[0]);

    const CrashLog log = ReadCrashLog();
    EXPECT_TRUE(log.startsWithMark);
    EXPECT_TRUE(log.complete);
    ASSERT_EQ(log.reports.size(), 1u);
    const DWORD threadId = static_cast<DWORD>(strtoul(threadIdText.c_str(), nullptr, 10));
    EXPECT_NE(threadId, 0u);
    dumps_.push_back(ExpectWholeReport(log.reports[0], child.dwProcessId, threadId));
}

}  // namespace

// The real program crashing: a fault injected from outside on a thread of the running
// velmora.exe, idle and during a test, and what the user and the report server see.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "crash/upload_exchange.h"
#include "e2e/fault_injection_support_win.h"
#include "e2e/test_run_support_win.h"
#include "resources/resource_ids.h"
#include "shared/crash_prompt_support_win.h"
#include "shared/local_http_server_support_win.h"

namespace {

constexpr DWORD ReportMs = 120000;  // a module list, a dump and a box under a cold Wine
constexpr DWORD AccessViolation = 0xC0000005;
constexpr wchar_t RunningCaption[] = L"停止";
constexpr int StartStopButton = IDC_START_STOP;
constexpr int DurationField = IDC_DURATION;
constexpr int ModeList = IDC_MODE;
constexpr int WriteRow = 1;
const std::wstring ExpectedPrompt =
    L"This program has experienced an error in module velmora.exe. Would you like to submit an anonymous "
    L"problem report to Brannock via the internet?";

std::wstring CrashLogPath() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"velmora.exe CrashLog.txt";
}

std::wstring Widen(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

// The bytes of a complete zlib stream, or "<not zlib>".
std::string Inflate(const std::string& stream) {
    std::string plain(stream.size() * 8 + 1024, '\0');
    for (;;) {
        uLongf length = plain.size();
        const int result = uncompress(reinterpret_cast<Bytef*>(plain.data()), &length,
                                      reinterpret_cast<const Bytef*>(stream.data()), stream.size());
        if (result == Z_OK) {
            plain.resize(length);
            return plain;
        }
        if (result != Z_BUF_ERROR) return "<not zlib>";
        plain.resize(plain.size() * 4);
    }
}

// The value of the report's "<label>: " line, or empty.
std::wstring LineValue(const std::wstring& report, const std::wstring& label) {
    const size_t at = report.find(L"\r\n" + label + L": ");
    if (at == std::wstring::npos) return {};
    const size_t start = at + label.size() + 4;
    return report.substr(start, report.find(L"\r\n", start) - start);
}

// The program reaches the report server through the proxy that its environment names,
// as a user's system may route it: the shipped exe, unchanged, posts to this server.
class ProxyForChildren {
public:
    explicit ProxyForChildren(uint16_t port) {
        const std::wstring proxy = L"http://127.0.0.1:" + std::to_wstring(port);
        SetEnvironmentVariableW(L"http_proxy", proxy.c_str());
    }
    ~ProxyForChildren() { SetEnvironmentVariableW(L"http_proxy", nullptr); }
};

// One crash of a running program: the fault injected, the question answered, the end.
struct CrashOutcome {
    std::vector<std::wstring> prompts;
    DWORD exitCode = 0;
};

CrashOutcome CrashAndAnswer(ProgramRun& run, int answer) {
    CrashOutcome outcome;
    CrashPromptAnswerer user(run.processId(), answer);
    EXPECT_NE(StartFaultingThread(run.process(), run.processId(), L"velmora.exe"), 0u);
    outcome.exitCode = run.WaitForExit(ReportMs);
    outcome.prompts = user.texts();
    return outcome;
}

// The reports in a crash log's text: each ends with an empty line.
std::vector<std::wstring> SplitReports(const std::wstring& text) {
    std::vector<std::wstring> reports;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n\r\n", start)) != std::wstring::npos; start = end + 4) {
        reports.push_back(text.substr(start, end + 2 - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last report";
    return reports;
}

void ExpectReportOf(const std::wstring& report, const ProgramRun& run) {
    EXPECT_EQ(report.rfind(L"LogDateTime: ", 0), 0u) << report.substr(0, 80);
    EXPECT_EQ(LineValue(report, L"LogFile"), CrashLogPath());
    EXPECT_EQ(LineValue(report, L"ModName"), ProgramPath());
    EXPECT_EQ(LineValue(report, L"ModVer").rfind(L"1.7.8.107,  ModDateTime: ", 0), 0u);
    EXPECT_EQ(LineValue(report, L"ProcessID").rfind(std::to_wstring(run.processId()) + L",  ThreadID: ", 0), 0u);
    EXPECT_NE(report.find(L"\r\nModuleList:\r\n\tvelmora.exe: 0x"), std::wstring::npos);
}

class CrashReportEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { DeleteFileW(CrashLogPath().c_str()); }
    void TearDown() override { DeleteFileW(CrashLogPath().c_str()); }
};

TEST_F(CrashReportEndToEnd, AFaultIsLoggedAskedAboutAndSentOnlyAfterYes) {
    LocalHttpServer server;
    ASSERT_TRUE(server.listening());
    ProxyForChildren proxy(server.port());

    // Idle: the user agrees to send the report.
    std::wstring firstDump;
    {
        ProgramRun run(L"");
        ASSERT_TRUE(run.started());
        ASSERT_NE(WaitForMainWindowReady(run), nullptr);
        const CrashOutcome crash = CrashAndAnswer(run, IDYES);
        EXPECT_EQ(crash.exitCode, AccessViolation);
        EXPECT_EQ(crash.prompts, std::vector<std::wstring>{ExpectedPrompt});

        const std::string saved = ReadAllBytes(CrashLogPath());
        ASSERT_GT(saved.size(), 3u);
        ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
        const std::string text = saved.substr(3);
        const std::vector<std::wstring> reports = SplitReports(Widen(text));
        ASSERT_EQ(reports.size(), 1u);
        ExpectReportOf(reports[0], run);
        firstDump = LineValue(reports[0], L"DmpFile");
        ASSERT_FALSE(firstDump.empty());
        const std::string dump = ReadAllBytes(firstDump);
        ASSERT_EQ(dump.substr(0, 4), "MDMP");

        ASSERT_TRUE(server.WaitForRequests(1, ReportMs));
        const std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const RecordedRequest& post = requests[0];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "http://reports.velmora.example:80/");
        ASSERT_TRUE(post.complete);
        const std::string boundary = BoundaryOf(post.Header("Content-Type"));
        ASSERT_EQ(boundary.size(), 16u);
        const ParsedForm form = ParseMultipartForm(post.body, boundary);
        ASSERT_TRUE(form.ok) << form.error;
        ASSERT_EQ(form.fields.size(), 3u);
        EXPECT_EQ(form.fields[0].name, "cmd");
        EXPECT_EQ(form.fields[0].data, "crashlog");
        EXPECT_EQ(form.fields[1].name, "crashlogZ");
        EXPECT_EQ(Inflate(form.fields[1].data), text);
        EXPECT_EQ(form.fields[2].name, "crashdmpZ");
        EXPECT_EQ(Inflate(form.fields[2].data), dump);
    }

    // During a 16-stream test with 16 MB blocks: the user declines.
    TempFile target(L"crash-target.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), 64 << 20, 0x5A));
    {
        ProgramRun run(L"/p 16 /b 16384 /z \"" + target.path() + L"\"");
        ASSERT_TRUE(run.started());
        HWND window = WaitForMainWindowReady(run);
        ASSERT_NE(window, nullptr);
        ClickButton(window, StartStopButton);  // a read test, until stopped
        ASSERT_TRUE(PollUntil([&] { return WindowText(GetDlgItem(window, StartStopButton)) == RunningCaption; }));
        const CrashOutcome crash = CrashAndAnswer(run, IDNO);
        EXPECT_EQ(crash.exitCode, AccessViolation);
        EXPECT_EQ(crash.prompts, std::vector<std::wstring>{ExpectedPrompt});

        const std::string saved = ReadAllBytes(CrashLogPath());
        ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(saved.find("\xEF\xBB\xBF", 3), std::string::npos) << "a second byte order mark";
        const std::vector<std::wstring> reports = SplitReports(Widen(saved.substr(3)));
        ASSERT_EQ(reports.size(), 2u);
        ExpectReportOf(reports[1], run);
        const std::wstring dump = LineValue(reports[1], L"DmpFile");
        EXPECT_NE(dump, firstDump);
        const std::string dumpBytes = ReadAllBytes(dump);
        EXPECT_EQ(dumpBytes.substr(0, 4), "MDMP");
        // What a dump of a running 16-stream test costs on disk (see docs/performance.md).
        RecordProperty("dump_bytes_during_16_stream_test", std::to_string(dumpBytes.size()));
        printf("dump of a running 16-stream 16 MB test: %zu bytes\n", dumpBytes.size());
        EXPECT_LT(dumpBytes.size(), 64u << 20) << "the dump holds the test buffers";
        DeleteFileW(dump.c_str());
    }
    DeleteFileW(firstDump.c_str());

    // No sent nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The last time the file was written, in 100 ns units; 0 when it cannot be read.
uint64_t LastWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
}

uint64_t SystemTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
}

// Once the question is up nothing of the program runs: the test it was running has
// written nothing since the fault, writes nothing while the user reads, and its window
// answers no message.
TEST_F(CrashReportEndToEnd, AWriteTestIssuesNoTransferAfterTheFault) {
    TempFile target(L"crash-write-target.bin");
    ASSERT_TRUE(WriteFilledFile(target.path(), 16 << 20, 0x5A));
    ProgramRun run(L"/z \"" + target.path() + L"\"");
    ASSERT_TRUE(run.started());
    HWND window = WaitForMainWindowReady(run);
    ASSERT_NE(window, nullptr);
    ChooseComboRow(window, ModeList, WriteRow);
    SetControlText(GetDlgItem(window, DurationField), L"9:00");
    ClickButton(window, StartStopButton);
    HWND warning = run.WaitForWindow(L"警告", GuardMs);
    ASSERT_NE(warning, nullptr);
    AnswerBox(warning, IDYES);
    ASSERT_TRUE(PollUntil([&] { return WindowText(GetDlgItem(window, StartStopButton)) == RunningCaption; }));
    // Writing right up to the fault.
    const uint64_t writing = LastWriteTime(target.path());
    ASSERT_TRUE(PollUntil([&] { return LastWriteTime(target.path()) != writing; }));

    CrashPromptAnswerer user(run.processId(), CrashPromptAnswerer::LeaveOpen);
    const uint64_t faultInjected = SystemTimeNow();
    const ULONGLONG injectedAt = GetTickCount64();
    ASSERT_NE(StartFaultingThread(run.process(), run.processId(), L"velmora.exe"), 0u);
    ASSERT_TRUE(PollUntil([&] { return !user.prompts().empty(); }, ReportMs));
    const SeenPrompt prompt = user.prompts()[0];
    EXPECT_EQ(prompt.text, ExpectedPrompt);
    EXPECT_EQ(prompt.owner, nullptr);
    printf("from the fault to the question: %llu ms\n", static_cast<unsigned long long>(prompt.seenAt - injectedAt));

    // The last write came before the fault (the thread that faults starts within moments
    // of being asked for), not while the report and the dump were made.
    const uint64_t lastWrite = LastWriteTime(target.path());
    constexpr uint64_t StartOfFaultingThread = 500 * 10000;  // 500 ms in 100 ns units
    EXPECT_LT(lastWrite, faultInjected + StartOfFaultingThread);
    EXPECT_EQ(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr), 0)
        << "the main window answered while the question was open";
    // The user reads for a while: still nothing is written.
    EXPECT_FALSE(PollUntil([&] { return LastWriteTime(target.path()) != lastWrite; }, 2000));

    AnswerBox(prompt.box, IDNO);
    EXPECT_EQ(run.WaitForExit(ReportMs), AccessViolation);
    EXPECT_EQ(LastWriteTime(target.path()), lastWrite);
    EXPECT_EQ(user.texts().size(), 1u);
}

TEST_F(CrashReportEndToEnd, ASecondFaultWhileTheQuestionIsOpenEndsTheProgramWithoutAnotherQuestion) {
    ProgramRun run(L"");
    ASSERT_TRUE(run.started());
    ASSERT_NE(WaitForMainWindowReady(run), nullptr);
    CrashPromptAnswerer user(run.processId(), CrashPromptAnswerer::LeaveOpen);
    ASSERT_NE(StartFaultingThread(run.process(), run.processId(), L"velmora.exe"), 0u);
    ASSERT_TRUE(PollUntil([&] { return !user.prompts().empty(); }, ReportMs));

    ASSERT_NE(StartFaultingThread(run.process(), run.processId(), L"velmora.exe"), 0u);
    EXPECT_EQ(run.WaitForExit(GuardMs), AccessViolation);
    EXPECT_EQ(user.texts(), std::vector<std::wstring>{ExpectedPrompt});
    // One report: the second fault wrote none.
    const std::string saved = ReadAllBytes(CrashLogPath());
    ASSERT_GT(saved.size(), 3u);
    EXPECT_EQ(SplitReports(Widen(saved.substr(3))).size(), 1u);
}

// After Yes the crashed program ends by the upload's deadline, whatever the report
// server does: three programs at once, each sending to a server that misbehaves.
TEST_F(CrashReportEndToEnd, AfterYesTheProgramEndsByTheUploadsDeadline) {
    // Starting the upload's thread, closing down and Wine's own pace.
    constexpr ULONGLONG SlackMs = 15000;
    struct Server {
        const char* what;
        CannedReply reply;
        std::unique_ptr<LocalHttpServer> server;
        std::unique_ptr<ProgramRun> run;
        std::unique_ptr<CrashPromptAnswerer> user;
        DWORD exitCode = STILL_ACTIVE;
        ULONGLONG endedAt = 0;
    };
    CannedReply slow{200, "slow", false};
    slow.byteIntervalMs = 5000;
    slow.endless = true;
    CannedReply endless{200, std::string(65536, 'e'), false};
    endless.endless = true;
    CannedReply lying{200, "lying", true};
    lying.announcedLength = "4000000000";
    lying.endless = true;
    Server servers[] = {{"a byte every 5 s", slow}, {"an endless body", endless}, {"a huge length", lying}};

    for (Server& s : servers) {
        s.server = std::make_unique<LocalHttpServer>();
        ASSERT_TRUE(s.server->listening());
        s.server->SetReply(s.reply);
        ProxyForChildren proxy(s.server->port());
        s.run = std::make_unique<ProgramRun>(L"");
        ASSERT_TRUE(s.run->started());
    }
    // One fault at a time: the three uploads overlap, but Wine is not asked to write three
    // dumps and show three questions at the same moment.
    for (Server& s : servers) {
        ASSERT_NE(WaitForMainWindowReady(*s.run), nullptr) << s.what;
        s.user = std::make_unique<CrashPromptAnswerer>(s.run->processId(), IDYES);
        ASSERT_NE(StartFaultingThread(s.run->process(), s.run->processId(), L"velmora.exe"), 0u) << s.what;
        EXPECT_TRUE(PollUntil([&] { return !s.user->prompts().empty(); }, ReportMs)) << s.what << ": no question";
    }
    PollUntil(
        [&] {
            bool all = true;
            for (Server& s : servers) {
                if (s.exitCode == STILL_ACTIVE && (s.exitCode = s.run->WaitForExit(0)) != STILL_ACTIVE) {
                    s.endedAt = GetTickCount64();
                }
                all = all && s.exitCode != STILL_ACTIVE;
            }
            return all;
        },
        ReportMs + UploadLimitMs);
    for (Server& s : servers) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.exitCode, AccessViolation);
        const std::vector<SeenPrompt> prompts = s.user->prompts();
        ASSERT_EQ(prompts.size(), 1u);
        ASSERT_NE(s.endedAt, 0u);
        EXPECT_LT(s.endedAt - prompts[0].seenAt, UploadLimitMs + SlackMs);
        printf("%s: ended %llu ms after Yes\n", s.what, static_cast<unsigned long long>(s.endedAt - prompts[0].seenAt));
        // The report itself arrived whole; only the reply never ended.
        const std::vector<RecordedRequest> requests = s.server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_TRUE(requests[0].complete);
    }
}

}  // namespace

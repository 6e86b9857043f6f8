/*
 * Checks crash report delivery at three levels: the HTTP POST, the read-only mapping of a dump
 * file, and the full path from the question box to the form the server receives. The POST and
 * delivery tests point the global reportServerAddress at a local server, give it a canned reply
 * where the default will not do, and compare its recorded requests with what was sent. The
 * delivery fixture extends the server fixture with a CrashReport, a scratch folder and a helper
 * that answers the box. The address, the upload limit and the proxy variable are process-wide, so
 * whatever a test changes has to be put back before the next one.
 */
#include "crash/crash_upload_win.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "shared/crash_prompt_support_win.h"
#include "shared/local_http_server_support_win.h"

namespace {

constexpr DWORD CannotConnect = 12029;           // ERROR_INTERNET_CANNOT_CONNECT
constexpr DWORD InvalidServerResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
// The UTF-8 byte order mark. The log file on disk is expected to start with it, the uploaded log
// is not, and a leading one is dropped from a server reply.
const std::string Bom = "\xEF\xBB\xBF";

// The same seed gives the same bytes on each call, so a test can rebuild its expected data instead
// of keeping it. Such bytes also do not shrink under deflate, which one delivery test depends on.
std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string Utf8(const std::wstring& text) {
    // WideCharToMultiByte reports failure for a length of 0, so empty text is answered here.
    if (text.empty()) return {};
    // Without an output buffer the call only returns the number of bytes needed. The explicit
    // length keeps a terminator out of the count.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

// The data of a complete zlib stream; fails the test when it is anything else (a raw
// deflate stream, a cut stream, bytes after the end).
std::string Inflate(const std::string& stream) {
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves the stream unchanged.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    int status = Z_OK;
    // Goes on while inflate makes progress. A complete stream ends the loop with Z_STREAM_END, a
    // cut one with Z_BUF_ERROR once the input is used up, and a raw deflate stream normally with a
    // data error at the header check.
    while (status == Z_OK) {
        char chunk[65536];
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        // avail_out is the room left in the chunk, so the difference is what this pass produced.
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "not one complete zlib stream";
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&z);
    return out;
}

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // A marker instead of empty text, so that a missing file cannot pass for an empty one in a
    // comparison.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content needs no write, because CREATE_ALWAYS has already created the file or cut it
    // to zero bytes. A short write counts as failure.
    const bool ok = bytes.empty() ||
                    (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size());
    CloseHandle(file);
    return ok;
}

// A folder of its own per test, removed with what is in it.
class ScratchFolder {
public:
    ScratchFolder() {
        // Together with the process id the counter keeps folders apart, both between tests of one
        // run and between test programs running side by side.
        static int counter = 0;
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // GetTempPathW returns a path that ends in a backslash, so the name is appended directly.
        path_ = std::wstring(base) + L"velmora-upload-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        // Also false when the folder already exists. The fixtures check created() before they use
        // a path in it.
        created_ = CreateDirectoryW(path_.c_str(), nullptr) != 0;
    }
    ~ScratchFolder() {
        WIN32_FIND_DATAW entry;
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                // The search also yields "." and "..", for which DeleteFileW just fails, and the
                // result is ignored. Only files directly in the folder are deleted, so tests must
                // not create subfolders.
                DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
            } while (FindNextFileW(search, &entry));
            FindClose(search);
        }
        // Works only on an empty folder that nobody holds open, hence after the files are deleted
        // and the search handle is closed.
        RemoveDirectoryW(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool created() const { return created_; }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
    bool created_ = false;
};

// The reply block belongs to the caller, on the process heap.
class HeldReply {
public:
    // Takes over the reply block; the pointer must not be freed elsewhere or used after this
    // object is gone.
    explicit HeldReply(ServerReply reply) : reply_(reply) {}
    ~HeldReply() {
        if (reply_.reply) HeapFree(GetProcessHeap(), 0, reply_.reply);
    }
    // A copy would free the same block a second time.
    HeldReply(const HeldReply&) = delete;
    HeldReply& operator=(const HeldReply&) = delete;
    const ServerReply* operator->() const { return &reply_; }

private:
    ServerReply reply_;
};

// Every test here talks to a server of its own instead of the report server. WinINet
// takes a proxy from http_proxy and would send even 127.0.0.1 through it, so a proxy
// set for the machine is put aside while a test runs.
class ReportServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, while TearDown still runs and
        // restores the globals.
        ASSERT_TRUE(server.listening());
        reportServerAddress = ReportServerAddress{"127.0.0.1", server.port()};
        wchar_t proxy[1024];
        const DWORD length = GetEnvironmentVariableW(L"http_proxy", proxy, 1024);
        // 0 means that the variable is unset or empty. 1024 or more is the size that would be
        // needed, with no usable text in the buffer, so there is nothing to save.
        if (length > 0 && length < 1024) {
            savedProxy_ = proxy;
            SetEnvironmentVariableW(L"http_proxy", nullptr);
        }
    }
    void TearDown() override {
        reportServerAddress = buildAddress_;
        // An empty savedProxy_ means SetUp took nothing away, so the variable is left alone.
        if (!savedProxy_.empty()) SetEnvironmentVariableW(L"http_proxy", savedProxy_.c_str());
    }

    LocalHttpServer server;

private:
    // Copied while the fixture is being constructed, which is before SetUp overwrites the global.
    // gtest builds a new fixture for each test, so this holds the address that TearDown must bring
    // back.
    const ReportServerAddress buildAddress_ = reportServerAddress;
    std::wstring savedProxy_;
};

using PostToReportServerTest = ReportServerTest;

TEST_F(PostToReportServerTest, ReturnsTheReplyBodyOfStatus200WithoutItsByteOrderMark) {
    const std::string large = RandomBytes(100000, 7);
    // What must remain of a reply over the limit: its first ReplyLimitBytes bytes, unchanged.
    const std::string first = large.substr(0, ReplyLimitBytes);
    const std::string limit(ReplyLimitBytes, 'r');
    struct Case {
        const char* what;
        CannedReply reply;
        std::string expected;
        // Whether the reply is expected to be flagged as cut. A reply of exactly ReplyLimitBytes
        // already counts as cut, although nothing is missing from it.
        bool cut;
    };
    // Only a whole three-byte mark at the very start is removed: the mark plus "thanks" gives
    // "thanks", and the mark alone gives length 0. The first two bytes of a mark, or a mark after
    // "ok", come back as they were sent.
    const Case cases[] = {
        {"with Content-Length", {200, "report 4711 received", true}, "report 4711 received", false},
        {"without Content-Length: read until no more data", {200, "received, length unknown", false},
         "received, length unknown", false},
        {"empty", {200, "", true}, "", false},
        {"byte order mark, with Content-Length", {200, Bom + "thanks", true}, "thanks", false},
        {"byte order mark, without Content-Length", {200, Bom + "thanks", false}, "thanks", false},
        {"byte order mark alone", {200, Bom, true}, "", false},
        {"two bytes of a mark are kept", {200, "\xEF\xBB", true}, "\xEF\xBB", false},
        {"a mark inside the text is kept", {200, "ok" + Bom, true}, "ok" + Bom, false},
        {"exactly the limit", {200, limit, true}, limit, true},
        // The reply is not used: only its first bytes are read, whatever follows.
        {"larger than the limit, with Content-Length", {200, large, true}, first, true},
        {"larger than the limit, without Content-Length", {200, large, false}, first, true},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetReply(c.reply);
        HeldReply reply(PostToReportServer("cmd=ping", -1, nullptr));
        // The server's record grows over the whole loop, so comparing it with this count shows
        // that each call made exactly one request and repeated none.
        ++sent;
        ASSERT_EQ(reply->result, 0u);
        // A 200 reply with an empty body still comes with a block; a null pointer is what the
        // failing calls return.
        ASSERT_NE(reply->reply, nullptr);
        EXPECT_EQ(std::string(reply->reply, static_cast<size_t>(reply->length)), c.expected);
        // The terminator lies just past length and is not counted in it, so a caller can use the
        // block as a C string.
        EXPECT_EQ(reply->reply[reply->length], '\0');
        EXPECT_EQ(reply->cut, c.cut);
        EXPECT_EQ(server.requests().size(), sent);
    }
}

// The servers that kept a crashed program alive: one that sends a byte now and then
// (each would restart a per-call time-out), one that never stops sending, and one that
// announces more than any memory holds. Each upload is over by its deadline.
TEST_F(PostToReportServerTest, EndsByItsDeadlineWhateverTheServerSends) {
    constexpr DWORD LimitMs = 3000;
    // Closing the handles and Wine's own pace; far below what any of these servers would take.
    constexpr DWORD SlackMs = 1500;
    struct Case {
        const char* what;
        CannedReply reply;
        bool reachesLimit;
    };
    CannedReply slow{200, "slow", false};
    slow.byteIntervalMs = 400;
    // With endless set the body does not finish by itself, so only the deadline or the reply limit
    // can end the read.
    slow.endless = true;
    CannedReply endless{200, RandomBytes(65536, 17), false};
    endless.endless = true;
    CannedReply lying{200, "lying", true};
    // More than 2147483647, so the announced length does not even fit a signed 32-bit integer. It
    // must not be used as an allocation size.
    lying.announcedLength = "4000000000";
    lying.endless = true;
    CannedReply lyingAndSilent{200, "", true};
    lyingAndSilent.announcedLength = "4000000000";
    // The next byte would be due after ten minutes, so after the first one a read simply blocks
    // far beyond the 3000 ms limit.
    lyingAndSilent.byteIntervalMs = 600000;
    lyingAndSilent.body = "z";
    const Case cases[] = {
        {"a byte every 400 ms, no length", slow, false},
        {"an endless body, no length", endless, true},
        {"a huge length and an endless body", lying, true},
        {"a huge length and one byte", lyingAndSilent, false},
    };
    const std::string body = RandomBytes(50000, 19);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so that requests()[0] is this case's upload and no
        // connection of an earlier endless reply plays a part.
        LocalHttpServer own;
        ASSERT_TRUE(own.listening());
        own.SetReply(c.reply);
        reportServerAddress.port = own.port();
        // The same start value goes into the deadline and into the measurement, so both count from
        // one moment on one clock.
        const ULONGLONG start = GetTickCount64();
        HeldReply reply(PostToReportServer(body.data(), static_cast<int32_t>(body.size()), nullptr,
                                           UploadDeadline{start, LimitMs}));
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_LT(took, LimitMs + SlackMs);
        // Sent whole and taken with 200: the report is delivered, the reply only cut.
        ASSERT_TRUE(own.WaitForRequests(1, 0));
        EXPECT_TRUE(own.requests()[0].complete);
        EXPECT_TRUE(own.requests()[0].body == body);
        EXPECT_EQ(reply->result, 0u);
        EXPECT_TRUE(reply->cut);
        // A fast endless body fills the reply up to its limit. At one byte per 400 ms about seven
        // fit into 3000 ms, and the silent server yields a single byte, so those two stay between
        // 1 and 15.
        if (c.reachesLimit) {
            EXPECT_EQ(reply->length, static_cast<int32_t>(ReplyLimitBytes));
        } else {
            EXPECT_GT(reply->length, 0);
            EXPECT_LT(reply->length, 16);
        }
    }
}

TEST_F(PostToReportServerTest, StatusOtherThan200FailsWithoutReply) {
    // 201 is in the list because it is a success status too: nothing but 200 counts as delivered.
    for (int status : {500, 404, 201}) {
        SCOPED_TRACE(status);
        server.SetReply(CannedReply{status, "not taken", true});
        HeldReply reply(PostToReportServer("cmd=ping", -1, nullptr));
        EXPECT_EQ(reply->result, InvalidServerResponse);
        EXPECT_EQ(reply->reply, nullptr);
        EXPECT_EQ(reply->length, 0);
    }
    // One request per status, so a refused report is not sent again.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(PostToReportServerTest, RefusedConnectionEndsWithItsErrorAndLeavesWinInetUsable) {
    const uint16_t nobody = UnusedLocalPort();
    ASSERT_NE(nobody, 0);
    reportServerAddress.port = nobody;
    // Larger than one write piece: no write may follow the failed send.
    const std::string body = RandomBytes(50000, 3);
    {
        // The inner block ends the life of the failed reply before the next upload starts.
        HeldReply reply(PostToReportServer(body.data(), static_cast<int32_t>(body.size()), nullptr));
        EXPECT_EQ(reply->result, CannotConnect);
        EXPECT_EQ(reply->reply, nullptr);
    }

    reportServerAddress.port = server.port();
    server.SetReply(CannedReply{200, "back", true});
    // Sends the same body again to a port that does answer. This succeeds only if the failed call
    // left no state behind that blocks later requests in this process.
    HeldReply reply(PostToReportServer(body.data(), static_cast<int32_t>(body.size()), nullptr));
    EXPECT_EQ(reply->result, 0u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, body);
}

TEST_F(PostToReportServerTest, LargeBodyArrivesWholeAsPostOnRootWithTheGivenContentType) {
    // Well over the size of one write piece, so the body has to be put together from many writes
    // in the right order.
    const std::string body = RandomBytes(200 * 1024, 11);
    const char* headers = "Content-Type: multipart/form-data; boundary=qwertzuiopasdfgh";
    HeldReply reply(PostToReportServer(body.data(), static_cast<int32_t>(body.size()), headers));
    EXPECT_EQ(reply->result, 0u);

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.requestLine, "POST / HTTP/1.1");
    EXPECT_EQ(request.Header("Content-Type"), "multipart/form-data; boundary=qwertzuiopasdfgh");
    // Not among the headers passed in, so the upload code must add it by itself.
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_TRUE(request.complete);
    EXPECT_EQ(request.body.size(), body.size());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print 200 KB of binary data on a
    // mismatch.
    EXPECT_TRUE(request.body == body) << "the body arrived changed";
}

// A length of -1 has the function measure the text itself. This one has 23 characters, so the
// server must see 23 bytes and not 24.
TEST_F(PostToReportServerTest, LengthMinusOneSendsTheTerminatedTextWithoutItsTerminator) {
    HeldReply reply(PostToReportServer("cmd=crashlog&text=short", -1, nullptr));
    EXPECT_EQ(reply->result, 0u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "cmd=crashlog&text=short");
}

// ---- MapFileReadOnly

class MapFileReadOnlyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.created()); }
    ScratchFolder folder;
};

TEST_F(MapFileReadOnlyTest, ViewsTheWholeFileAndHoldsItAgainstWritersUntilUnmapped) {
    const std::wstring path = folder.File(L"dump.dmp");
    const std::string bytes = RandomBytes(70000, 5);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    MappedFile mapped{};
    ASSERT_EQ(MapFileReadOnly(mapped, path.c_str()), 0u);
    EXPECT_NE(mapped.file, INVALID_HANDLE_VALUE);
    EXPECT_NE(mapped.mapping, nullptr);
    // 70000 is no multiple of the 4096-byte page. The size and end must therefore come from the
    // file's length, not from the extent of the view, which is rounded up to whole pages.
    EXPECT_EQ(mapped.size, 70000);
    EXPECT_EQ(mapped.cursor, mapped.view);
    EXPECT_EQ(mapped.end, mapped.view + 70000);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(mapped.view), 70000) == bytes);

    // Shared for reading only: nobody changes the dump while it is being sent.
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    // This open offers to share both reading and writing, so the refusal comes from the share mode
    // of the handle held in mapped.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    UnmapFile(mapped);
    // Unmapping puts the fields back to their empty values, so a stale handle or view cannot be
    // mistaken for an open one.
    EXPECT_EQ(mapped.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(mapped.mapping, nullptr);
    EXPECT_EQ(mapped.view, nullptr);
    // Share mode 0 is refused while another handle has the file open for reading or writing, which
    // turns this open into a check for a leaked handle.
    HANDLE exclusive = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << "the file or its mapping is still open";
    if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
}

// Windows cannot create a mapping of a zero-length file, so this case succeeds without one. The
// view is still not null, which sets it apart from a failure, and cursor equals end, so a reader
// finds nothing to read.
TEST_F(MapFileReadOnlyTest, EmptyFileGivesAnEmptyRangeWithoutMapping) {
    const std::wstring path = folder.File(L"empty.dmp");
    ASSERT_TRUE(WriteFileBytes(path, ""));

    MappedFile mapped{};
    ASSERT_EQ(MapFileReadOnly(mapped, path.c_str()), 0u);
    EXPECT_NE(mapped.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(mapped.mapping, nullptr);
    EXPECT_EQ(mapped.size, 0);
    EXPECT_NE(mapped.view, nullptr);
    EXPECT_EQ(mapped.cursor, mapped.view);
    EXPECT_EQ(mapped.end, mapped.view);
    // Here the view is not backed by a mapping, and unmapping still has to close the file.
    UnmapFile(mapped);
    EXPECT_EQ(mapped.file, INVALID_HANDLE_VALUE);
}

TEST_F(MapFileReadOnlyTest, MissingFileGivesTheSystemErrorAndNoHandles) {
    struct Case {
        const char* what;
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {"missing file", folder.File(L"no such dump.dmp"), ERROR_FILE_NOT_FOUND},
        {"missing folder", folder.File(L"gone\\x.dmp"), ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedFile mapped{};
        EXPECT_EQ(MapFileReadOnly(mapped, c.path.c_str()), c.error);
        // The zeroed struct starts with a null file handle, so this value must have been set by
        // the failing call itself.
        EXPECT_EQ(mapped.file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(mapped.mapping, nullptr);
        EXPECT_EQ(mapped.view, nullptr);
    }
}

// ---- DeliverCrashReport

const std::wstring LogText =
    L"LogDateTime: 2024-05-17 10:11:12\r\n"
    L"ProgName: C:\\Program Files\\Velmora\\velmora.exe\r\n"
    L"Exception: c0000005 at 00007ff6`12345678 \x00FC\x00DF \x6D4B\x8BD5\r\n"
    L"ModuleList:\r\n"
    L"velmora.exe 0000000140000000 1.7.8.107\r\n"
    L"ntdll.dll 00007ffb12340000 10.0.19041.1\r\n"
    L"kernel32.dll 00007ffb11220000 10.0.19041.1\r\n"
    L"\r\n";

// Adds a ready-made crash report to the server fixture: a log path in a scratch folder, a module
// name and a log text. The dump path stays empty until SetDump is called, which stands for a crash
// without a dump.
class DeliverCrashReportTest : public ReportServerTest {
protected:
    void SetUp() override {
        ReportServerTest::SetUp();
        ASSERT_TRUE(folder.created());
        wcscpy(report.crashLogPath, folder.File(L"velmora.exe CrashLog.txt").c_str());
        strcpy(report.moduleName, "velmora.exe");
        SetText(LogText);
    }
    void TearDown() override {
        // Delivery frees the text and sets the pointer to null, so this only matters for a test
        // that ended before delivering.
        if (report.text) HeapFree(GetProcessHeap(), 0, report.text);
        ReportServerTest::TearDown();
    }

    // Needs report.text to be null, because AppendCrashText adds to a text that is already there.
    // The copy in text_ outlives delivery and is what the uploaded log is compared with.
    void SetText(const std::wstring& text) {
        ASSERT_EQ(report.text, nullptr);
        // Passed as an argument and not as the format, so a percent sign in the text has no
        // effect.
        AppendCrashText(report, L"%ls", text.c_str());
        ASSERT_NE(report.text, nullptr);
        text_ = text;
    }
    void SetDump(const std::string& bytes) {
        const std::wstring path = folder.File(L"velmora.exe.dmp");
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        // Set only after the file was written, so the report does not name a dump that could not
        // be created.
        wcscpy(report.dumpPath, path.c_str());
    }
    // Delivers the report with a user who answers `button`; returns the questions asked.
    std::vector<std::wstring> DeliverAnswering(int button) {
        // Has to exist before delivery starts, because DeliverCrashReport does not return until
        // the question has been answered.
        CrashPromptAnswerer user(GetCurrentProcessId(), button);
        DeliverCrashReport(report);
        return user.texts();
    }
    std::string Utf8Text() const { return Utf8(text_); }

    // The one upload the server received, split into its parts.
    ParsedForm TheUpload() const {
        const std::vector<RecordedRequest> requests = server.requests();
        // ASSERT_EQ works only in functions returning void. So the count is checked with
        // EXPECT_EQ, and an empty form goes back to the caller, whose check of the part names then
        // fails.
        EXPECT_EQ(requests.size(), 1u);
        if (requests.size() != 1) return {};
        const RecordedRequest& request = requests[0];
        EXPECT_EQ(request.requestLine, "POST / HTTP/1.1");
        const std::string contentType = request.Header("Content-Type");
        const std::string boundary = BoundaryOf(contentType);
        // Rebuilding the header from the extracted boundary shows that nothing else stands in it,
        // such as quotes or a further parameter.
        EXPECT_EQ(contentType, "multipart/form-data; boundary=" + boundary);
        EXPECT_EQ(boundary.size(), 16u);
        EXPECT_EQ(boundary.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << boundary;
        ParsedForm form = ParseMultipartForm(request.body, boundary);
        EXPECT_TRUE(form.ok) << form.error;
        return form;
    }
    // Keeps the order of the parts, so comparing the names also fixes their sequence in the
    // upload.
    static std::vector<std::string> Names(const ParsedForm& form) {
        std::vector<std::string> names;
        for (const FormField& field : form.fields) names.push_back(field.name);
        return names;
    }
    // Every part is a bare form field: no file name, no type of its own.
    static void ExpectBareFields(const ParsedForm& form) {
        for (const FormField& field : form.fields) {
            // Compared as a list of exactly one line, so any additional header line fails the
            // test.
            EXPECT_EQ(field.headerLines, std::vector<std::string>{"Content-Disposition: form-data; name=\"" +
                                                                  field.name + "\""});
        }
    }

    ScratchFolder folder;
    CrashReport report{};

private:
    std::wstring text_;
};

TEST_F(DeliverCrashReportTest, AnsweringNoSendsNothingAndKeepsTheLog) {
    // A dump is present so that the answer no is seen to hold back both the log and the dump.
    SetDump(std::string(4096, 'D'));
    const std::vector<std::wstring> questions = DeliverAnswering(IDNO);

    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(server.requests().empty());
    // The log is written to disk whatever the answer is; only the sending depends on it.
    EXPECT_EQ(ReadFileBytes(report.crashLogPath), Bom + Utf8Text());
    EXPECT_EQ(report.text, nullptr);
}

TEST_F(DeliverCrashReportTest, QuestionNamesTheFaultingModuleAndTheMaker) {
    struct Case {
        const char* moduleName;
        const wchar_t* question;
    };
    const Case cases[] = {
        {"velmora.exe",
         L"This program has experienced an error in module velmora.exe. Would you like to submit an anonymous "
         L"problem report to Brannock via the internet?"},
        {"",
         L"This program has experienced an error in module <unknown>. Would you like to submit an anonymous "
         L"problem report to Brannock via the internet?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moduleName);
        // Each delivery releases the text, so every round after the first needs a new one.
        if (!report.text) SetText(LogText);
        strcpy(report.moduleName, c.moduleName);
        EXPECT_EQ(DeliverAnswering(IDNO), std::vector<std::wstring>{c.question});
    }
}

TEST_F(DeliverCrashReportTest, AnsweringYesSendsTheLogAndTheDumpCompressed) {
    std::string dump;
    // Yields 117930 bytes that repeat every 572, so the dump is sure to shrink and still needs
    // more than one 65536-byte chunk in Inflate.
    for (int i = 0; i < 20000; ++i) dump += "MDMP" + std::to_string(i % 97);
    SetDump(dump);
    const std::vector<std::wstring> questions = DeliverAnswering(IDYES);

    EXPECT_EQ(questions.size(), 1u);
    const ParsedForm form = TheUpload();
    // The trailing Z in a part's name tells the receiver that its data is a zlib stream; without
    // it the data is plain.
    ASSERT_EQ(Names(form), (std::vector<std::string>{"cmd", "crashlogZ", "crashdmpZ"}));
    ExpectBareFields(form);
    EXPECT_EQ(form.fields[0].data, "crashlog");
    EXPECT_EQ(Inflate(form.fields[1].data), Utf8Text());
    EXPECT_TRUE(Inflate(form.fields[2].data) == dump) << "the dump arrived changed";
    // Sending moves nothing: the log and the dump stay where they are.
    EXPECT_EQ(ReadFileBytes(report.crashLogPath), Bom + Utf8Text());
    EXPECT_TRUE(ReadFileBytes(report.dumpPath) == dump);
    EXPECT_EQ(report.text, nullptr);
}

TEST_F(DeliverCrashReportTest, WithoutADumpTheUploadHasTwoParts) {
    struct Case {
        const char* what;
        std::wstring dumpPath;
    };
    const Case cases[] = {
        {"no dump was written", L""},
        {"the dump file is gone", folder.File(L"deleted.dmp")},
    };
    size_t uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!report.text) SetText(LogText);
        wcscpy(report.dumpPath, c.dumpPath.c_str());
        DeliverAnswering(IDYES);
        const std::vector<RecordedRequest> requests = server.requests();
        // The server keeps the uploads of earlier rounds, so the last request is this round's.
        // TheUpload() does not fit here because it insists on a single request.
        ASSERT_EQ(requests.size(), ++uploads);
        const RecordedRequest& request = requests.back();
        const std::string boundary = BoundaryOf(request.Header("Content-Type"));
        const ParsedForm form = ParseMultipartForm(request.body, boundary);
        ASSERT_TRUE(form.ok) << form.error;
        EXPECT_EQ(Names(form), (std::vector<std::string>{"cmd", "crashlogZ"}));
        EXPECT_EQ(Inflate(form.Find("crashlogZ")->data), Utf8Text());
    }
}

TEST_F(DeliverCrashReportTest, DataThatDoesNotShrinkGoesPlain) {
    SetDump(RandomBytes(8192, 13));
    DeliverAnswering(IDYES);

    const ParsedForm form = TheUpload();
    // The choice is made for each part on its own: the log still goes compressed while the random
    // dump goes plain under the name without Z.
    ASSERT_EQ(Names(form), (std::vector<std::string>{"cmd", "crashlogZ", "crashdmp"}));
    ExpectBareFields(form);
    EXPECT_TRUE(form.fields[2].data == RandomBytes(8192, 13));
}

TEST_F(DeliverCrashReportTest, ShortLogGoesPlainAndAnEmptyDumpGoesEmpty) {
    // Assigning a new CrashReport drops the only pointer to the text made in SetUp, so it is freed
    // first. The paths are lost as well and are set again below.
    HeapFree(GetProcessHeap(), 0, report.text);
    report = CrashReport{};
    wcscpy(report.crashLogPath, folder.File(L"short CrashLog.txt").c_str());
    // Three wide characters that become four bytes in UTF-8: C3 84 0D 0A. A zlib stream spends six
    // bytes on its header and checksum alone, so compression cannot pay off.
    SetText(L"\x00C4\r\n");
    SetDump("");
    DeliverAnswering(IDYES);

    const ParsedForm form = TheUpload();
    ASSERT_EQ(Names(form), (std::vector<std::string>{"cmd", "crashlog", "crashdmp"}));
    EXPECT_EQ(form.fields[1].data, "\xC3\x84\r\n");
    // A dump file of zero bytes still gets its part, under the plain name.
    EXPECT_EQ(form.fields[2].data, "");
}

// The crashed program waits for the upload until its deadline and no longer, while the
// upload's own thread is still being fed a byte now and then.
TEST_F(DeliverCrashReportTest, AnUploadThatDoesNotEndIsGivenUpAtTheDeadline) {
    constexpr uint32_t LimitMs = 3000;
    constexpr DWORD SlackMs = 1500;
    const uint32_t shippedLimit = uploadLimitMs;
    uploadLimitMs = LimitMs;
    CannedReply slow{200, "slow", false};
    slow.byteIntervalMs = 1000;
    slow.endless = true;
    server.SetReply(slow);
    SetDump(std::string(4096, 'D'));

    CrashPromptAnswerer user(GetCurrentProcessId(), IDYES);
    DeliverCrashReport(report);
    const ULONGLONG returned = GetTickCount64();
    // Restored before the first assertion, because a failing ASSERT leaves the test body and the
    // short limit would then apply to later tests.
    uploadLimitMs = shippedLimit;

    const std::vector<SeenPrompt> prompts = user.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    // From the moment the box was answered: the deadline, and what it takes to notice it.
    EXPECT_LT(returned - prompts[0].seenAt, LimitMs + SlackMs);
    ASSERT_TRUE(server.WaitForRequests(1, 0));
    // The upload itself went out whole; only waiting for the end of the reply was given up.
    EXPECT_TRUE(server.requests()[0].complete);
    EXPECT_EQ(report.text, nullptr);
}

// The box belongs to a thread of its own and has no owner, so its message loop runs no
// window of the caller's thread: a message waiting for one stays waiting.
int bystanderHandled = 0;

LRESULT CALLBACK BystanderProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Counts only WM_APP, since creating and showing the window sends it other messages.
    if (message == WM_APP) ++bystanderHandled;
    return DefWindowProcW(window, message, w, l);
}

TEST_F(DeliverCrashReportTest, TheQuestionDispatchesNothingToTheCallersWindows) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = BystanderProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraQuestionBystander";
    RegisterClassW(&windowClass);
    HWND bystander = CreateWindowW(windowClass.lpszClassName, L"bystander", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(bystander, nullptr);
    ShowWindow(bystander, SW_SHOW);
    // The counter is global and would carry over when the test is repeated in one process.
    bystanderHandled = 0;
    // A posted message waits in this thread's queue until a message loop on this thread fetches
    // it. SendMessageW would call the window procedure at once and prove nothing.
    PostMessageW(bystander, WM_APP, 0, 0);

    CrashPromptAnswerer user(GetCurrentProcessId(), IDNO);
    DeliverCrashReport(report);
    const std::vector<SeenPrompt> prompts = user.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].owner, nullptr);
    EXPECT_NE(prompts[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(bystanderHandled, 0) << "the question ran a window of the crashed thread";

    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Shows that the message was really waiting all along, which gives the zero above its meaning.
    EXPECT_EQ(bystanderHandled, 1);
    // A window class cannot be unregistered while one of its windows still exists.
    DestroyWindow(bystander);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

TEST_F(DeliverCrashReportTest, LogThatCannotBeWrittenIsStillOfferedAndSent) {
    // The parent folder does not exist, so creating the log file fails.
    wcscpy(report.crashLogPath, folder.File(L"missing folder\\velmora.exe CrashLog.txt").c_str());
    const std::vector<std::wstring> questions = DeliverAnswering(IDYES);

    EXPECT_EQ(questions.size(), 1u);
    const ParsedForm form = TheUpload();
    ASSERT_EQ(Names(form), (std::vector<std::string>{"cmd", "crashlogZ"}));
    // The uploaded log therefore comes from the text in memory and does not depend on the file.
    EXPECT_EQ(Inflate(form.fields[1].data), Utf8Text());
    EXPECT_EQ(report.text, nullptr);
}

}  // namespace

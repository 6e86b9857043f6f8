#include "crash/crash_upload_win.h"

#include <wininet.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "crash/compress_block.h"
#include "crash/crash_question_win.h"
#include "crash/crash_text.h"
#include "crash/heap_block_win.h"
#include "crash/upload_exchange.h"
#include "win32/open_with_retry_win.h"
#include "win32/owned_handle_win.h"

ReportServerAddress reportServerAddress = {VELMORA_REPORT_HOST, 80};
uint32_t uploadLimitMs = UploadLimitMs;

namespace {

// This runs inside the crash filter, where the C++ run-time's heap may be the thing that
// broke: every block comes from the process heap.
void* TakeBlock(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void ReleaseBlock(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

class MappedFileCloser {
public:
    explicit MappedFileCloser(MappedFile& mapped) : mapped_(mapped) {}
    ~MappedFileCloser() { UnmapFile(mapped_); }
    MappedFileCloser(const MappedFileCloser&) = delete;
    MappedFileCloser& operator=(const MappedFileCloser&) = delete;

private:
    MappedFile& mapped_;
};

// Views of empty files point here: mapping a file of 0 bytes fails, and the caller
// still wants a valid, empty range.
const uint8_t emptyFileBytes[1] = {0};

// ---- WinINet, loaded on demand: most runs never crash, and those that do should not
// need it before the user has agreed to send.

struct WinInet {
    decltype(&InternetOpenA) open;
    decltype(&InternetSetOptionA) setOption;
    decltype(&InternetConnectA) connect;
    decltype(&HttpOpenRequestA) openRequest;
    decltype(&HttpSendRequestExA) sendRequestEx;
    decltype(&InternetWriteFile) writeFile;
    decltype(&HttpEndRequestA) endRequest;
    decltype(&HttpQueryInfoA) queryInfo;
    decltype(&InternetQueryDataAvailable) queryDataAvailable;
    decltype(&InternetReadFile) readFile;
    decltype(&InternetCloseHandle) closeHandle;
};

template <typename Entry>
bool FindEntry(HMODULE module, const char* name, Entry& entry) {
    const FARPROC found = GetProcAddress(module, name);
    entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(found));
    return found != nullptr;
}

// Loads from the system folder only, so that no wininet.dll beside the program or in the
// current folder is picked up.
HMODULE LoadWinInet() {
    if (HMODULE loaded = GetModuleHandleW(L"wininet")) return loaded;
    wchar_t path[MAX_PATH] = {};
    const UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
    size_t used = folderLength < MAX_PATH ? folderLength : 0;
    path[used] = 0;
    for (const wchar_t* tail = L"\\wininet.dll"; *tail && used < MAX_PATH - 1; ++tail) path[used++] = *tail;
    path[used] = 0;
    return LoadLibraryW(path);
}

bool FindWinInetEntries(HMODULE module, WinInet& net) {
    return FindEntry(module, "InternetOpenA", net.open) && FindEntry(module, "InternetSetOptionA", net.setOption) &&
           FindEntry(module, "InternetConnectA", net.connect) &&
           FindEntry(module, "HttpOpenRequestA", net.openRequest) &&
           FindEntry(module, "HttpSendRequestExA", net.sendRequestEx) &&
           FindEntry(module, "InternetWriteFile", net.writeFile) &&
           FindEntry(module, "HttpEndRequestA", net.endRequest) && FindEntry(module, "HttpQueryInfoA", net.queryInfo) &&
           FindEntry(module, "InternetQueryDataAvailable", net.queryDataAvailable) &&
           FindEntry(module, "InternetReadFile", net.readFile) &&
           FindEntry(module, "InternetCloseHandle", net.closeHandle);
}

// Closes request, connection and session in that order, whichever of them were opened.
class InternetHandles {
public:
    explicit InternetHandles(decltype(&InternetCloseHandle) close) : close_(close) {}
    ~InternetHandles() {
        if (request) close_(request);
        if (connection) close_(connection);
        if (internet) close_(internet);
    }
    InternetHandles(const InternetHandles&) = delete;
    InternetHandles& operator=(const InternetHandles&) = delete;

    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

private:
    decltype(&InternetCloseHandle) close_;
};

constexpr DWORD RequestFlags =
    INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
static_assert(RequestFlags == 0x04400300);
static_assert(UploadTimedOut == ERROR_INTERNET_TIMEOUT);
static_assert(UploadConnectionAborted == ERROR_INTERNET_CONNECTION_ABORTED);
static_assert(UploadBadStatus == ERROR_HTTP_INVALID_SERVER_RESPONSE);

// The upload's steps on WinINet. Each step that fails answers the system's error, taken
// at once, before any other call can replace it.
struct WinInetUpload {
    WinInet net;
    InternetHandles handles;
    const char* headers;
    DWORD timeoutMs;
};

void SetNumberOption(const WinInet& net, HINTERNET handle, DWORD option, DWORD value) {
    net.setOption(handle, option, &value, sizeof value);
}

void ApplyTimeouts(const WinInet& net, HINTERNET handle, DWORD timeoutMs) {
    if (!handle) return;
    SetNumberOption(net, handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeoutMs);
    SetNumberOption(net, handle, INTERNET_OPTION_SEND_TIMEOUT, timeoutMs);
    SetNumberOption(net, handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeoutMs);
}

WinInetUpload& Upload(void* context) { return *static_cast<WinInetUpload*>(context); }

uint64_t UploadNow(void*) { return GetTickCount64(); }

// WinINet's time-outs hold per call; set before every call to what is left of the whole
// upload, no call may block past its deadline.
uint32_t UploadSetTimeouts(void* context, uint32_t timeoutMs) {
    WinInetUpload& upload = Upload(context);
    upload.timeoutMs = timeoutMs;
    ApplyTimeouts(upload.net, upload.handles.internet, timeoutMs);
    ApplyTimeouts(upload.net, upload.handles.request, timeoutMs);
    return 0;
}

uint32_t UploadOpen(void* context) {
    WinInetUpload& upload = Upload(context);
    const WinInet& net = upload.net;
    InternetHandles& handles = upload.handles;
    handles.internet = net.open("", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!handles.internet) return GetLastError();
    SetNumberOption(net, handles.internet, INTERNET_OPTION_CONNECT_RETRIES, 1);
    ApplyTimeouts(net, handles.internet, upload.timeoutMs);

    handles.connection = net.connect(handles.internet, reportServerAddress.host, reportServerAddress.port, nullptr,
                                     nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) return GetLastError();

    LPCSTR acceptedTypes[] = {"*/*", nullptr};
    handles.request =
        net.openRequest(handles.connection, "POST", "/", nullptr, nullptr, acceptedTypes, RequestFlags, 0);
    if (!handles.request) return GetLastError();
    ApplyTimeouts(net, handles.request, upload.timeoutMs);
    return 0;
}

uint32_t UploadSendHead(void* context, uint32_t bodyLength) {
    WinInetUpload& upload = Upload(context);
    INTERNET_BUFFERSA announcement{};
    announcement.dwStructSize = sizeof announcement;
    announcement.lpcszHeader = upload.headers;
    announcement.dwHeadersLength = upload.headers ? static_cast<DWORD>(strlen(upload.headers)) : 0;
    announcement.dwHeadersTotal = announcement.dwHeadersLength;
    announcement.dwBufferTotal = bodyLength;
    return upload.net.sendRequestEx(upload.handles.request, &announcement, nullptr, 0, 0) ? 0 : GetLastError();
}

uint32_t UploadWrite(void* context, const uint8_t* data, uint32_t length, uint32_t* written) {
    WinInetUpload& upload = Upload(context);
    DWORD taken = 0;
    if (!upload.net.writeFile(upload.handles.request, data, length, &taken)) return GetLastError();
    *written = taken;
    return 0;
}

uint32_t UploadEndRequest(void* context) {
    WinInetUpload& upload = Upload(context);
    return upload.net.endRequest(upload.handles.request, nullptr, 0, 0) ? 0 : GetLastError();
}

uint32_t UploadStatus(void* context, uint32_t* status) {
    WinInetUpload& upload = Upload(context);
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    if (!upload.net.queryInfo(upload.handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &number,
                              &numberSize, nullptr)) {
        return GetLastError();
    }
    *status = number;
    return 0;
}

uint32_t UploadAvailable(void* context, uint32_t* bytes) {
    WinInetUpload& upload = Upload(context);
    DWORD available = 0;
    if (!upload.net.queryDataAvailable(upload.handles.request, &available, 0, 0)) return GetLastError();
    *bytes = available;
    return 0;
}

uint32_t UploadRead(void* context, uint8_t* into, uint32_t room, uint32_t* got) {
    WinInetUpload& upload = Upload(context);
    DWORD read = 0;
    if (!upload.net.readFile(upload.handles.request, into, room, &read)) return GetLastError();
    *got = read;
    return 0;
}

// Compressed into `block` when that makes the data no longer, else the data itself.
FormPart CompressedOrPlain(const char* plainName, const char* compressedName, const uint8_t* data, int32_t length,
                           const HeapBlock& block) {
    if (block.data()) {
        const int32_t compressed = CompressBlock(data, length, block.data(), length);
        if (compressed != -1) return FormPart{compressedName, nullptr, nullptr, block.data(), compressed};
    }
    return FormPart{plainName, nullptr, nullptr, data, length};
}

// Everything one upload needs, in one process-heap block that the upload's thread owns
// and releases: the crashed thread stops waiting for it at the deadline, and must then
// leave behind nothing that the upload still reads. The log's bytes follow the record.
struct UploadJob {
    UploadDeadline deadline;
    wchar_t dumpPath[MAX_PATH];
    int32_t logLength;
};

const uint8_t* JobLog(const UploadJob& job) { return reinterpret_cast<const uint8_t*>(&job + 1); }

void UploadReport(const UploadJob& job) {
    static const char command[] = "crashlog";
    FormPart parts[3] = {};
    int count = 0;
    parts[count++] = FormPart{"cmd", nullptr, nullptr, reinterpret_cast<const uint8_t*>(command), 8};

    const HeapBlock logBlock(static_cast<size_t>(job.logLength));
    parts[count++] = CompressedOrPlain("crashlog", "crashlogZ", JobLog(job), job.logLength, logBlock);

    MappedFile dump{};
    const MappedFileCloser dumpCloser(dump);
    HeapBlock dumpBlock;
    if (MapFileReadOnly(dump, job.dumpPath) == 0) {
        dumpBlock.Resize(static_cast<size_t>(dump.size));
        parts[count++] = CompressedOrPlain("crashdmp", "crashdmpZ", dump.view, dump.size, dumpBlock);
    }

    char boundary[BoundaryLength + 1] = {};
    const MultipartBodyBlock body = BuildMultipartBody(parts, count, boundary);
    if (!body.data) return;
    char headers[256];
    FormatNarrow(headers, sizeof headers, "Content-Type: multipart/form-data; boundary=%s", boundary);
    // Sent once; the user is not told how it went and nothing is kept for a later try.
    const ServerReply reply =
        PostToReportServer(reinterpret_cast<const char*>(body.data), body.length, headers, job.deadline);
    ReleaseBlock(reply.reply);
    ReleaseBlock(body.data);
}

DWORD WINAPI UploadThread(void* job) {
    UploadReport(*static_cast<const UploadJob*>(job));
    ReleaseBlock(job);
    return 0;
}

// Runs the upload on a thread of its own and waits for it until the deadline at most:
// WinINet's time-outs hold per call, and a server that sends a byte now and then, or a
// name look-up that hangs, would otherwise keep the crashed program alive. When the wait
// ends first the thread is left to the process's end.
void UploadBefore(const UploadDeadline& deadline, const CrashReport& report, const SavedCrashLog& log) {
    auto* job = static_cast<UploadJob*>(TakeBlock(sizeof(UploadJob) + static_cast<size_t>(log.length)));
    if (!job) return;
    job->deadline = deadline;
    memcpy(job->dumpPath, report.dumpPath, sizeof job->dumpPath);
    job->dumpPath[MAX_PATH - 1] = L'\0';
    job->logLength = log.length;
    memcpy(job + 1, log.utf8, static_cast<size_t>(log.length));

    const OwnedHandle thread(CreateThread(nullptr, 0, UploadThread, job, 0, nullptr));
    if (!thread.valid()) {
        // Every call it makes is bounded by the time left, so even here it ends near the deadline.
        UploadThread(job);
        return;
    }
    WaitForSingleObject(thread.get(), TimeLeftMs(deadline, GetTickCount64()));
}

// The view of an opened file: 0, or the error (what was made is left for UnmapFile).
DWORD MapOpenedFile(MappedFile& mapped) {
    DWORD high = 0;
    const DWORD low = GetFileSize(mapped.file, &high);
    if (low == INVALID_FILE_SIZE) {
        const DWORD error = GetLastError();
        if (error != NO_ERROR) return error;
    }
    // The size travels on as an int32 (a form part's length): larger files are refused.
    if (high != 0 || low > static_cast<DWORD>(INT32_MAX)) return ERROR_FILE_TOO_LARGE;
    if (low == 0) {
        mapped.view = mapped.cursor = mapped.end = emptyFileBytes;
        return 0;
    }
    mapped.size = static_cast<int32_t>(low);
    mapped.mapping = CreateFileMappingW(mapped.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapped.mapping) return GetLastError();
    mapped.view = static_cast<const uint8_t*>(MapViewOfFileEx(mapped.mapping, FILE_MAP_READ, 0, 0, 0, nullptr));
    if (!mapped.view) return GetLastError();
    mapped.cursor = mapped.view;
    mapped.end = mapped.view + mapped.size;
    return 0;
}

}  // namespace

void DeliverCrashReport(CrashReport& report) {
    const SavedCrashLog log = SaveCrashLog(report);
    // Without the UTF-8 text there is nothing to offer.
    if (log.ok && AskWhetherToSend(report.moduleName) == CrashAnswer::Send) {
        UploadBefore(UploadDeadline{GetTickCount64(), uploadLimitMs}, report, log);
    }
    ReleaseBlock(log.utf8);
    ReleaseBlock(report.text);
    report.text = nullptr;
    report.textLength = 0;
    report.textCapacity = 0;
}

DWORD MapFileReadOnly(MappedFile& mapped, const wchar_t* path) {
    mapped = MappedFile{INVALID_HANDLE_VALUE, nullptr, 0, nullptr, nullptr, nullptr};
    mapped.file = OpenWithRetry(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, 10000);
    const DWORD error = mapped.file == INVALID_HANDLE_VALUE ? GetLastError() : MapOpenedFile(mapped);
    if (error != 0) UnmapFile(mapped);
    return error;
}

void UnmapFile(MappedFile& mapped) {
    if (mapped.mapping) {
        if (mapped.view) UnmapViewOfFile(mapped.view);
        CloseHandle(mapped.mapping);
    }
    if (mapped.file != INVALID_HANDLE_VALUE && mapped.file != nullptr) CloseHandle(mapped.file);
    mapped = MappedFile{INVALID_HANDLE_VALUE, nullptr, 0, nullptr, nullptr, nullptr};
}

ServerReply PostToReportServer(const char* body, int32_t bodyLength, const char* headers,
                               const UploadDeadline& deadline) {
    const HMODULE module = LoadWinInet();
    if (!module) return ServerReply{GetLastError(), nullptr, 0, false};
    WinInet net{};
    if (!FindWinInetEntries(module, net)) return ServerReply{GetLastError(), nullptr, 0, false};

    if (!body) bodyLength = 0;
    if (bodyLength == -1) {
        const size_t measured = strlen(body);
        if (measured > static_cast<size_t>(INT32_MAX)) return ServerReply{ERROR_INVALID_PARAMETER, nullptr, 0, false};
        bodyLength = static_cast<int32_t>(measured);
    }
    if (bodyLength < 0) return ServerReply{ERROR_INVALID_PARAMETER, nullptr, 0, false};

    HeapBlock reply(ReplyLimitBytes + 1);
    if (!reply.data()) return ServerReply{ERROR_OUTOFMEMORY, nullptr, 0, false};

    UploadOutcome outcome{};
    {
        WinInetUpload upload{net, InternetHandles(net.closeHandle), headers, 0};
        const UploadOperations operations{&upload,          UploadNow,        UploadSetTimeouts,
                                          UploadOpen,       UploadSendHead,   UploadWrite,
                                          UploadEndRequest, UploadStatus,     UploadAvailable,
                                          UploadRead};
        outcome = RunUpload(operations, deadline, reinterpret_cast<const uint8_t*>(body),
                            static_cast<uint32_t>(bodyLength), reply.data());
    }
    if (outcome.result != 0) return ServerReply{outcome.result, nullptr, 0, false};

    int32_t length = static_cast<int32_t>(outcome.replyLength);
    reply.data()[length] = 0;
    StripByteOrderMark(reply.data(), &length);
    return ServerReply{0, reinterpret_cast<char*>(reply.Release()), length, outcome.replyCut};
}

ServerReply PostToReportServer(const char* body, int32_t bodyLength, const char* headers) {
    return PostToReportServer(body, bodyLength, headers, UploadDeadline{GetTickCount64(), uploadLimitMs});
}

MultipartBodyBlock BuildMultipartBody(const FormPart* parts, int count, char* boundary) {
    ChooseBoundary(parts, count, rand, boundary);
    const size_t room = MultipartRoom(parts, count);
    // The body's length goes to WinINet as a 32-bit count.
    if (room > static_cast<size_t>(INT32_MAX)) return MultipartBodyBlock{nullptr, 0};
    auto* block = static_cast<uint8_t*>(TakeBlock(room));
    if (!block) return MultipartBodyBlock{nullptr, 0};
    const size_t length = WriteMultipartBody(parts, count, boundary, block, room);
    return MultipartBodyBlock{block, static_cast<int32_t>(length)};
}

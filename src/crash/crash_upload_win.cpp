#include "crash/crash_upload_win.h"

#include <wininet.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "crash/compress_block.h"
#include "crash/crash_text.h"
#include "engine/target_access_win.h"

ReportServerAddress reportServerAddress = {VELMORA_REPORT_HOST, 80};

namespace {

// This runs inside the crash filter, where the C++ run-time's heap may be the thing that
// broke: every block comes from the process heap.
void* TakeBlock(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void ReleaseBlock(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

class HeapBlock {
public:
    HeapBlock() = default;
    explicit HeapBlock(size_t bytes) : data_(static_cast<uint8_t*>(TakeBlock(bytes))) {}
    ~HeapBlock() { ReleaseBlock(data_); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    uint8_t* data() const { return data_; }

    // False, with the block unchanged, when there is no memory for the new size.
    bool Resize(size_t bytes) {
        void* grown = data_ ? HeapReAlloc(GetProcessHeap(), 0, data_, bytes) : TakeBlock(bytes);
        if (!grown) return false;
        data_ = static_cast<uint8_t*>(grown);
        return true;
    }
    uint8_t* Release() {
        uint8_t* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    uint8_t* data_ = nullptr;
};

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
constexpr DWORD WritePieceBytes = 16384;
constexpr DWORD ReadPieceBytes = 16384;
constexpr DWORD TransferTimeoutMs = 300000;

void SetNumberOption(const WinInet& net, HINTERNET handle, DWORD option, DWORD value) {
    net.setOption(handle, option, &value, sizeof value);
}

// The reply so far: `capacity` bytes of text plus room for the terminator.
struct ReplyText {
    HeapBlock block;
    size_t capacity = 0;
    size_t received = 0;

    bool GrowTo(size_t bytes) {
        // The length goes back to the caller as an int32.
        if (bytes >= static_cast<size_t>(INT32_MAX)) return false;
        if (!block.Resize(bytes + 1)) return false;
        capacity = bytes;
        return true;
    }
};

// One read into the room left. False with the error when WinINet fails; `ended` says
// that WinINet has no more data (a successful read of 0 bytes).
bool ReadReplyPiece(const WinInet& net, HINTERNET request, ReplyText& reply, DWORD* error, bool* ended) {
    const size_t room = reply.capacity - reply.received;
    const DWORD want = room < ReadPieceBytes ? static_cast<DWORD>(room) : ReadPieceBytes;
    *ended = false;
    if (want == 0) return true;
    DWORD got = 0;
    if (!net.readFile(request, reply.block.data() + reply.received, want, &got)) {
        *error = GetLastError();
        return false;
    }
    reply.received += got;
    *ended = got == 0;
    return true;
}

// Steps of one upload after the reply block exists. Returns at the first failure: once a
// call has failed, WinINet's request may be in no state to take another (a write after a
// refused connection crashed inside Wine's WinINet).
DWORD Exchange(const WinInet& net, InternetHandles& handles, const char* body, int32_t bodyLength,
               const char* headers, ReplyText& reply) {
    handles.internet = net.open("", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    const DWORD openError = GetLastError();
    SetNumberOption(net, handles.internet, INTERNET_OPTION_CONNECT_RETRIES, 1);
    SetNumberOption(net, handles.internet, INTERNET_OPTION_SEND_TIMEOUT, TransferTimeoutMs);
    SetNumberOption(net, handles.internet, INTERNET_OPTION_RECEIVE_TIMEOUT, TransferTimeoutMs);
    if (!handles.internet) return openError;

    handles.connection = net.connect(handles.internet, reportServerAddress.host, reportServerAddress.port, nullptr,
                                     nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection) return GetLastError();

    LPCSTR acceptedTypes[] = {"*/*", nullptr};
    handles.request =
        net.openRequest(handles.connection, "POST", "/", nullptr, nullptr, acceptedTypes, RequestFlags, 0);
    if (!handles.request) return GetLastError();

    INTERNET_BUFFERSA announcement{};
    announcement.dwStructSize = sizeof announcement;
    announcement.lpcszHeader = headers;
    announcement.dwHeadersLength = headers ? static_cast<DWORD>(strlen(headers)) : 0;
    announcement.dwHeadersTotal = announcement.dwHeadersLength;
    announcement.dwBufferTotal = static_cast<DWORD>(bodyLength);
    if (!net.sendRequestEx(handles.request, &announcement, nullptr, 0, 0)) return GetLastError();

    for (int32_t sent = 0; sent < bodyLength;) {
        const DWORD left = static_cast<DWORD>(bodyLength - sent);
        DWORD written = 0;
        if (!net.writeFile(handles.request, body + sent, left < WritePieceBytes ? left : WritePieceBytes, &written)) {
            return GetLastError();
        }
        // A write that takes nothing would never finish the body.
        if (written == 0) return ERROR_INTERNET_CONNECTION_ABORTED;
        sent += static_cast<int32_t>(written);
    }
    if (!net.endRequest(handles.request, nullptr, 0, 0)) return GetLastError();

    DWORD status = 0;
    DWORD numberSize = sizeof status;
    if (!net.queryInfo(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &numberSize,
                       nullptr)) {
        return GetLastError();
    }
    if (status != HTTP_STATUS_OK) return ERROR_HTTP_INVALID_SERVER_RESPONSE;

    DWORD error = 0;
    bool ended = false;
    DWORD announcedLength = 0;
    numberSize = sizeof announcedLength;
    if (net.queryInfo(handles.request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announcedLength,
                      &numberSize, nullptr)) {
        if (!reply.GrowTo(announcedLength)) return ERROR_OUTOFMEMORY;
        if (!ReadReplyPiece(net, handles.request, reply, &error, &ended)) return error;
    }
    while (!ended) {
        DWORD available = 0;
        if (!net.queryDataAvailable(handles.request, &available, 0, 0)) return GetLastError();
        if (available == 0) break;
        if (reply.received + available > reply.capacity && !reply.GrowTo(reply.received + available)) {
            return ERROR_OUTOFMEMORY;
        }
        if (!ReadReplyPiece(net, handles.request, reply, &error, &ended)) return error;
    }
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

void UploadReport(const CrashReport& report, const SavedCrashLog& log) {
    static const char command[] = "crashlog";
    FormPart parts[3] = {};
    int count = 0;
    parts[count++] = FormPart{"cmd", nullptr, nullptr, reinterpret_cast<const uint8_t*>(command), 8};

    const HeapBlock logBlock(static_cast<size_t>(log.length));
    parts[count++] = CompressedOrPlain("crashlog", "crashlogZ", log.utf8, log.length, logBlock);

    MappedFile dump{};
    const MappedFileCloser dumpCloser(dump);
    HeapBlock dumpBlock;
    if (MapFileReadOnly(dump, report.dumpPath) == 0) {
        dumpBlock.Resize(static_cast<size_t>(dump.size));
        parts[count++] = CompressedOrPlain("crashdmp", "crashdmpZ", dump.view, dump.size, dumpBlock);
    }

    char boundary[BoundaryLength + 1] = {};
    const MultipartBodyBlock body = BuildMultipartBody(parts, count, boundary);
    if (!body.data) return;
    char headers[256];
    FormatNarrow(headers, sizeof headers, "Content-Type: multipart/form-data; boundary=%s", boundary);
    // Sent once; the user is not told how it went and nothing is kept for a later try.
    const ServerReply reply = PostToReportServer(reinterpret_cast<const char*>(body.data), body.length, headers);
    ReleaseBlock(reply.reply);
    ReleaseBlock(body.data);
}

bool UserAgreesToSend(const char* moduleName) {
    HWND owner = GetActiveWindow();
    if (!IsWindowVisible(owner)) owner = GetDesktopWindow();
    char question[256];
    FormatCrashPrompt(question, moduleName, "Brannock");
    return MessageBoxA(owner, question, "Error", MB_YESNO) == IDYES;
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
    if (log.ok && UserAgreesToSend(report.moduleName)) UploadReport(report, log);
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

ServerReply PostToReportServer(const char* body, int32_t bodyLength, const char* headers) {
    const HMODULE module = LoadWinInet();
    if (!module) return ServerReply{GetLastError(), nullptr, 0};
    WinInet net{};
    if (!FindWinInetEntries(module, net)) return ServerReply{GetLastError(), nullptr, 0};

    if (!body) bodyLength = 0;
    if (bodyLength == -1) {
        const size_t measured = strlen(body);
        if (measured > static_cast<size_t>(INT32_MAX)) return ServerReply{ERROR_INVALID_PARAMETER, nullptr, 0};
        bodyLength = static_cast<int32_t>(measured);
    }
    if (bodyLength < 0) return ServerReply{ERROR_INVALID_PARAMETER, nullptr, 0};

    ReplyText reply;
    if (!reply.block.Resize(1)) return ServerReply{ERROR_OUTOFMEMORY, nullptr, 0};

    DWORD result = 0;
    {
        InternetHandles handles(net.closeHandle);
        result = Exchange(net, handles, body, bodyLength, headers, reply);
    }
    if (result != 0) return ServerReply{result, nullptr, 0};

    reply.block.data()[reply.received] = 0;
    int32_t length = static_cast<int32_t>(reply.received);
    StripByteOrderMark(reply.block.data(), &length);
    return ServerReply{0, reinterpret_cast<char*>(reply.block.Release()), length};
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

/*
 * Serves HTTP on the loopback address for tests: one thread accepts a connection, reads one
 * request, records it, sends the canned reply and closes. Tests set the reply and read the records
 * from their own threads, so lock_ guards the reply, the records and the stop flag. Waits on
 * sockets are cut into short polls and timed pauses listen for the stop, which lets the destructor
 * join the thread even in the middle of an endless reply. The functions at the end take apart a
 * multipart form found in a recorded body.
 */
#include "shared/local_http_server_support_win.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace {

// How often the serving thread looks whether it should stop.
constexpr long PollMicroseconds = 50000;
// A client that sends nothing for this long has given up; its connection is dropped.
constexpr DWORD IdleLimitMs = 30000;

// Compares without regard to case, as HTTP header names require. The cast matters: tolower is
// undefined for negative values, which a plain char above 127 can be.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The result points into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Reads from one connection, waking up now and then to see whether the server stops.
class ConnectionReader {
public:
    // Keeps references to the server's flag and lock, so a reader must not outlive the server; it
    // lives on the serving thread's stack, which the destructor joins.
    ConnectionReader(SOCKET socket, const bool& stopping, std::mutex& lock)
        : socket_(socket), stopping_(stopping), lock_(lock) {}

    // Until `pending` holds `count` bytes; false when the connection ended first.
    bool Fill(size_t count) {
        // A count of 0 succeeds without touching the socket. Bytes received beyond the count stay
        // in pending for the next step.
        while (pending.size() < count) {
            if (!ReceiveMore()) return false;
        }
        return true;
    }
    // Until `pending` holds `marker`; its position, or npos when the connection ended.
    size_t FillUntil(std::string_view marker) {
        // Searches all of pending again after each receive, so a marker split between two receives
        // is still found.
        for (;;) {
            const size_t at = pending.find(marker);
            if (at != std::string::npos) return at;
            if (!ReceiveMore()) return std::string::npos;
        }
    }
    // Takes what there is when pending holds less than asked, which is how the start of an
    // unfinished body is kept.
    std::string Take(size_t count) {
        std::string taken = pending.substr(0, count);
        pending.erase(0, count);
        return taken;
    }

    std::string pending;

private:
    bool Stopping() {
        std::lock_guard<std::mutex> guard(lock_);
        return stopping_;
    }
    bool ReceiveMore() {
        // The clock starts anew with each call, so the limit applies to a silence and not to the
        // whole request: a slow client may go on as long as bytes keep coming.
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            if (Stopping() || GetTickCount64() - start > IdleLimitMs) return false;
            // Built again on each round because select overwrites the set with its result.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            timeval wait{0, PollMicroseconds};
            const int ready = select(0, &readable, nullptr, nullptr, &wait);
            if (ready < 0) return false;
            // Nothing arrived within the poll interval; go round to look at the stop flag and the
            // idle limit.
            if (ready == 0) continue;
            char chunk[65536];
            const int got = recv(socket_, chunk, sizeof chunk, 0);
            // Zero means the client closed its side, a negative value an error; neither brings
            // more bytes.
            if (got <= 0) return false;
            pending.append(chunk, static_cast<size_t>(got));
            return true;
        }
    }

    SOCKET socket_;
    const bool& stopping_;
    std::mutex& lock_;
};

bool SendAll(SOCKET socket, std::string_view data) {
    while (!data.empty()) {
        // One send may take less than offered, so the loop goes on with the rest. The cap of 1 MB
        // keeps the size within an int.
        const int sent = send(socket, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)), 0);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Request line and header lines of a head that ends before its blank line.
void ParseHead(std::string_view head, RecordedRequest& request) {
    // No line break at all makes the whole text the request line and skips the header loop, as
    // happens with a head cut off early.
    size_t lineEnd = head.find("\r\n");
    request.requestLine = std::string(head.substr(0, lineEnd));
    const size_t firstSpace = request.requestLine.find(' ');
    // For POST /report HTTP/1.1 the method is POST and the target is the text between the two
    // spaces. Without a second space the target runs to the end; without a first one it is not
    // set.
    const size_t secondSpace = request.requestLine.find(' ', firstSpace == std::string::npos ? 0 : firstSpace + 1);
    request.method = request.requestLine.substr(0, firstSpace);
    if (firstSpace != std::string::npos) {
        request.target = request.requestLine.substr(firstSpace + 1, secondSpace == std::string::npos
                                                                         ? std::string::npos
                                                                         : secondSpace - firstSpace - 1);
    }
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        if (line.empty()) continue;
        // Splits at the first colon only, so Host: name:80 keeps name:80 as its value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A line without a colon is kept whole as a name with an empty value, so a test can
            // still see it.
            request.headers.emplace_back(std::string(line), std::string());
        } else {
            request.headers.emplace_back(std::string(Trimmed(line.substr(0, colon))),
                                         std::string(Trimmed(line.substr(colon + 1))));
        }
    }
}

// The body of a chunked request; false when the connection ended or a size was malformed.
bool ReadChunkedBody(ConnectionReader& reader, std::string& body) {
    // Each round takes one chunk: for 5, hello, 0 and a blank line the first round appends hello
    // and the second ends the body. On failure the body keeps the chunks that were read before.
    for (;;) {
        const size_t sizeEnd = reader.FillUntil("\r\n");
        if (sizeEnd == std::string::npos) return false;
        const std::string sizeLine = reader.Take(sizeEnd + 2);
        char* parsedEnd = nullptr;
        // Sizes are hexadecimal, and parsing stops at the first other character: 1A;x gives 26 and
        // ignores the extension.
        const unsigned long long size = strtoull(sizeLine.c_str(), &parsedEnd, 16);
        if (parsedEnd == sizeLine.c_str()) return false;
        if (size == 0) {
            // Trailer lines, then the blank line.
            for (;;) {
                const size_t end = reader.FillUntil("\r\n");
                if (end == std::string::npos) return false;
                // The line break alone means an empty line, the end of the trailers.
                if (reader.Take(end + 2) == "\r\n") return true;
            }
        }
        // Waits for the chunk together with the line break that closes it, which is checked below
        // and is not part of the body.
        if (!reader.Fill(static_cast<size_t>(size) + 2)) return false;
        body += reader.Take(static_cast<size_t>(size));
        if (reader.Take(2) != "\r\n") return false;
    }
}

std::string ReplyHead(const CannedReply& reply) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    text += "Content-Type: text/plain\r\n";
    // An announced length wins over the real one, so a test can promise more or fewer bytes than
    // are sent. With neither length in the head, the closing of the connection marks the end of
    // the body.
    if (!reply.announcedLength.empty()) {
        text += "Content-Length: " + reply.announcedLength + "\r\n";
    } else if (reply.withContentLength) {
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    return text + "Connection: close\r\n\r\n";
}

}  // namespace

// Gives the first match. A missing header and one with an empty value look the same here;
// HasHeader tells them apart.
std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameLetters(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return SameLetters(header.first, name); });
}

LocalHttpServer::LocalHttpServer() {
    WSADATA data{};
    // Each failure below returns before a thread exists, and the destructor undoes just the steps
    // that succeeded.
    winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!winsockStarted_) return;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so servers can run side by side; getsockname then
    // writes the chosen one into address.
    address.sin_port = 0;
    int length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and the port are ready for it.
    thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    {
        // Set under the lock so that a pause that has just checked the flag cannot miss the
        // notification.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    stopped_.notify_all();
    // The thread uses the listener and Winsock, so it has to end before either is closed.
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (winsockStarted_) WSACleanup();
}

void LocalHttpServer::SetReply(const CannedReply& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    // Applies to requests whose reply has not been picked yet; one that is being sent goes on with
    // its own copy.
    reply_ = reply;
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool LocalHttpServer::WaitForRequests(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> guard(lock_);
    // Counts everything recorded since the start, not just what arrives during the wait, so a
    // count already reached returns at once. The result is false when the time runs out first.
    return recorded_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return requests_.size() >= count; });
}

void LocalHttpServer::Record(RecordedRequest request) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(std::move(request));
    }
    // Notified after the lock is released, so a woken waiter does not run straight into it.
    recorded_.notify_all();
}

void LocalHttpServer::Serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval wait{0, PollMicroseconds};
        // Waits with a limit instead of blocking in accept, so the stop flag is looked at about
        // every 50 ms.
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        const SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        // Runs to the end before the next accept: while a slow or endless reply is going out,
        // other clients wait.
        ServeConnection(connection);
        // Tells the client that nothing more will come, which ends a reply without a length.
        shutdown(connection, SD_SEND);
        closesocket(connection);
    }
}

// One request per connection: every reply says "Connection: close".
void LocalHttpServer::ServeConnection(SOCKET connection) {
    ConnectionReader reader(connection, stopping_, lock_);
    const size_t headEnd = reader.FillUntil("\r\n\r\n");
    if (headEnd == std::string::npos) {
        // Something arrived but never a whole head: still a request the test may want to see.
        if (!reader.pending.empty()) {
            RecordedRequest partial;
            ParseHead(reader.pending, partial);
            Record(std::move(partial));
        }
        return;
    }
    RecordedRequest request;
    // Parsed before Take, which erases the bytes this view points into.
    ParseHead(std::string_view(reader.pending).substr(0, headEnd), request);
    reader.Take(headEnd + 4);

    // Such a client holds its body back until it gets this interim answer, and reading the body
    // first would leave both sides waiting.
    if (SameLetters(request.Header("Expect"), "100-continue")) SendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");

    // Looked at before Content-Length, because a chunked body carries its own sizes.
    if (SameLetters(request.Header("Transfer-Encoding"), "chunked")) {
        request.chunked = true;
        request.complete = ReadChunkedBody(reader, request.body);
    } else {
        const std::string lengthText = request.Header("Content-Length");
        // No length means no body, as with a plain GET.
        const size_t length = lengthText.empty() ? 0 : static_cast<size_t>(strtoull(lengthText.c_str(), nullptr, 10));
        request.complete = reader.Fill(length);
        // Holds as much as arrived when the connection ended early, with complete then false.
        request.body = reader.Take(length);
    }
    // Read now because the request is moved away below.
    const bool complete = request.complete;
    CannedReply reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied before the request is recorded: a test that waits for this request and then sets
        // another reply does not change the answer to this one.
        reply = reply_;
    }
    Record(std::move(request));
    // A request cut short is recorded but gets no answer; its connection is just closed.
    if (complete) SendReply(connection, reply);
}

void LocalHttpServer::SendReply(SOCKET connection, const CannedReply& reply) {
    if (!SendUnlessStopping(connection, ReplyHead(reply))) return;
    // An endless reply needs at least one byte. With an empty body the loop would send nothing,
    // and so never look at the stop flag or notice a lost client.
    const std::string body = reply.endless && reply.body.empty() ? std::string("x") : reply.body;
    do {
        if (reply.byteIntervalMs == 0) {
            if (!SendUnlessStopping(connection, body)) return;
            // In a do loop this goes to the condition, so a reply that is not endless ends here
            // after one pass.
            continue;
        }
        for (char byte : body) {
            if (!SendUnlessStopping(connection, std::string_view(&byte, 1))) return;
            // Waits after each byte, the last one included, and gives up as soon as the server
            // stops.
            if (!WaitUnlessStopping(reply.byteIntervalMs)) return;
        }
    } while (reply.endless);
}

bool LocalHttpServer::SendUnlessStopping(SOCKET connection, std::string_view data) {
    // Empty data returns true without a look at the flag.
    while (!data.empty()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) return false;
        }
        // A client that stopped reading must not hold the server: look before each send.
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(connection, &writable);
        timeval wait{0, PollMicroseconds};
        const int ready = select(0, nullptr, &writable, nullptr, &wait);
        if (ready < 0) return false;
        if (ready == 0) continue;
        // Pieces of at most 64 KB bring the loop back to the stop flag between sends of a large
        // body.
        const int sent = send(connection, data.data(), static_cast<int>(std::min<size_t>(data.size(), 65536)), 0);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool LocalHttpServer::WaitUnlessStopping(DWORD ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // True when the full time has passed, false as soon as the server is stopping; the
    // destructor's notification ends the pause early.
    return !stopped_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

// Lets the system pick a port, notes it and closes the socket without ever listening. Nothing
// reserves the port afterwards, so another program could take it before the test connects. Returns
// 0 on failure.
uint16_t UnusedLocalPort() {
    WSADATA data{};
    // Winsock counts these calls, so the matching cleanup below leaves a running server's own
    // start in force.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    uint16_t port = 0;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        closesocket(probe);
    }
    WSACleanup();
    return port;
}

// Takes the value after the key, up to a semicolon, without blanks or surrounding quotes:
// multipart/form-data; boundary="ab" gives ab. The key matches in any case; without it the result
// is empty.
std::string BoundaryOf(std::string_view contentType) {
    constexpr std::string_view key = "boundary=";
    size_t at = 0;
    for (; at + key.size() <= contentType.size(); ++at) {
        if (SameLetters(contentType.substr(at, key.size()), key)) break;
    }
    // The loop ran past the last place where the key could fit, so it was not found.
    if (at + key.size() > contentType.size()) return {};
    std::string_view value = contentType.substr(at + key.size());
    value = value.substr(0, value.find(';'));
    value = Trimmed(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Gives the first field of that name, or null. The pointer reaches into fields and holds only
// while the form lives and the list is unchanged.
const FormField* ParsedForm::Find(std::string_view name) const {
    for (const FormField& field : fields) {
        if (field.name == name) return &field;
    }
    return nullptr;
}

// Reads strictly, so that a slip in the sender's format fails with a reason. With boundary b, each
// part starts with the line --b, then come headers, a blank line and the data, and --b-- ends the
// form.
ParsedForm ParseMultipartForm(std::string_view body, std::string_view boundary) {
    ParsedForm form;
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = delimiter + "--\r\n";
    // Returns a copy of the form as far as it was read, so fields before the fault are still
    // there; check ok first.
    auto fail = [&form](std::string why) {
        form.ok = false;
        form.error = std::move(why);
        return form;
    };
    if (boundary.empty()) return fail("no boundary");
    size_t at = 0;
    for (;;) {
        // The closing line must be all that is left, line break included; text after it counts as
        // an error.
        if (body.substr(at) == closing) break;
        if (body.substr(at, delimiter.size() + 2) != delimiter + "\r\n") {
            return fail("expected a delimiter line at byte " + std::to_string(at));
        }
        at += delimiter.size() + 2;
        FormField field;
        for (;;) {
            const size_t lineEnd = body.find("\r\n", at);
            if (lineEnd == std::string_view::npos) return fail("part headers never end");
            const std::string_view line = body.substr(at, lineEnd - at);
            at = lineEnd + 2;
            // The blank line ends the headers and at now points to the first byte of data.
            if (line.empty()) break;
            field.headerLines.emplace_back(line);
        }
        for (const std::string& line : field.headerLines) {
            constexpr std::string_view disposition = "Content-Disposition: form-data; name=\"";
            // The prefix must match exactly, case and spacing included. Other header lines, and
            // anything after the name, stay readable in headerLines.
            if (line.compare(0, disposition.size(), disposition) != 0) continue;
            const size_t nameEnd = line.find('"', disposition.size());
            if (nameEnd == std::string::npos) return fail("unterminated name in: " + line);
            field.name = line.substr(disposition.size(), nameEnd - disposition.size());
        }
        if (field.name.empty()) return fail("a part without a form-data name");
        // The line break before a delimiter belongs to the delimiter and not to the data, so data
        // that itself ends in a line break keeps it. Empty data is found at once, with dataEnd
        // equal to at.
        const size_t dataEnd = body.find("\r\n" + delimiter, at);
        if (dataEnd == std::string_view::npos) return fail("part \"" + field.name + "\" has no end");
        field.data = std::string(body.substr(at, dataEnd - at));
        // Skips just that line break, so the next round starts on the delimiter and checks it.
        at = dataEnd + 2;
        form.fields.push_back(std::move(field));
    }
    form.ok = true;
    return form;
}

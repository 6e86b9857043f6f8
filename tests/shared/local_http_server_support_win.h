// A small HTTP/1.1 server on 127.0.0.1 for tests that make the program talk HTTP: it
// records every request it receives and answers each with the reply the test set.
// Also: reading a multipart/form-data body back into its parts.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct RecordedRequest {
    std::string requestLine;  // e.g. "POST / HTTP/1.1"
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;    // de-chunked when the client sent it chunked
    bool chunked = false;
    bool complete = false;  // false: the connection ended before the whole body came

    // The first value of the header (name compared without regard to case); empty when
    // absent, see HasHeader.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct CannedReply {
    int status = 200;
    std::string body;  // sent as it is: a test that wants a byte order mark puts it here
    // Without Content-Length the connection is closed after the body, which is how the
    // client learns where the body ends.
    bool withContentLength = true;
    // Servers that misbehave: a Content-Length of this text instead of the body's own
    // (a lie when it is not the body's size), the body one byte at a time with this wait
    // between bytes, and the body sent again and again until the client goes away or the
    // server ends.
    std::string announcedLength;
    DWORD byteIntervalMs = 0;
    bool endless = false;
};

class LocalHttpServer {
public:
    // Listens on 127.0.0.1 at a port the system picks; serves from a thread of its own.
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool listening() const { return listener_ != INVALID_SOCKET; }
    uint16_t port() const { return port_; }

    // The reply to every request from now on (status 200, empty body, with Content-Length
    // until set).
    void SetReply(const CannedReply& reply);

    std::vector<RecordedRequest> requests() const;
    // True once at least `count` requests were recorded; false after `timeoutMs`.
    bool WaitForRequests(size_t count, DWORD timeoutMs) const;

private:
    void Serve();
    void ServeConnection(SOCKET connection);
    void Record(RecordedRequest request);
    void SendReply(SOCKET connection, const CannedReply& reply);
    // Sends all of `data` unless the client goes away or the server stops first.
    bool SendUnlessStopping(SOCKET connection, std::string_view data);
    // Waits `ms`; false when the server stops meanwhile.
    bool WaitUnlessStopping(DWORD ms);

    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    bool winsockStarted_ = false;
    bool stopping_ = false;  // under lock_
    mutable std::mutex lock_;
    mutable std::condition_variable recorded_;
    std::condition_variable stopped_;
    CannedReply reply_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
uint16_t UnusedLocalPort();

// The boundary parameter of a "multipart/form-data; boundary=..." Content-Type; empty
// when there is none.
std::string BoundaryOf(std::string_view contentType);

struct FormField {
    std::string name;
    std::vector<std::string> headerLines;  // the part's header lines, without CR LF
    std::string data;
};

struct ParsedForm {
    bool ok = false;
    std::string error;  // what was wrong with the body when !ok
    std::vector<FormField> fields;  // in body order

    const FormField* Find(std::string_view name) const;
};

// Splits a body laid out as "--B CRLF headers CRLF CRLF data CRLF" per part and
// "--B-- CRLF" at the end, strictly: anything else, before, between or after, is an error.
ParsedForm ParseMultipartForm(std::string_view body, std::string_view boundary);

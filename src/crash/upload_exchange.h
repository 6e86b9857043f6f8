// One crash report upload as its HTTP steps under one deadline. Portable: the steps reach
// the network through operations the caller passes in (WinINet in the program, a script
// in tests), and the time through a clock of the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole upload, from the user's Yes to the last byte of the reply that is read.
inline constexpr uint32_t UploadLimitMs = 60000;
// The reply is not used; this much of it is read and the rest left unread.
inline constexpr uint32_t ReplyLimitBytes = 4096;
inline constexpr uint32_t UploadWritePieceBytes = 16384;

// The codes the steps end with besides the operations' own: WinINet's numbers, so that
// every result of an upload reads the same way.
inline constexpr uint32_t UploadTimedOut = 12002;          // ERROR_INTERNET_TIMEOUT
inline constexpr uint32_t UploadConnectionAborted = 12030;  // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr uint32_t UploadBadStatus = 12152;          // ERROR_HTTP_INVALID_SERVER_RESPONSE

struct UploadDeadline {
    uint64_t startMs;
    uint32_t limitMs;
};

// Milliseconds left at `nowMs`; 0 once the deadline has passed (or the clock went back
// further than the limit, which counts as passed as well).
uint32_t TimeLeftMs(const UploadDeadline& deadline, uint64_t nowMs);

// Every operation answers 0 or an error code. Each is called only while time is left,
// after setTimeouts has told the glue how long its next call may block.
struct UploadOperations {
    void* context;
    uint64_t (*nowMs)(void* context);
    // The connect, send and receive time-outs of the calls that follow.
    uint32_t (*setTimeouts)(void* context, uint32_t timeoutMs);
    // Session, connection and request opened; nothing sent yet.
    uint32_t (*open)(void* context);
    // The request line and headers, announcing `bodyLength` bytes of body.
    uint32_t (*sendHead)(void* context, uint32_t bodyLength);
    uint32_t (*write)(void* context, const uint8_t* data, uint32_t length, uint32_t* written);
    uint32_t (*endRequest)(void* context);
    uint32_t (*status)(void* context, uint32_t* status);
    // Bytes of the reply that can be read now without waiting; 0 at its end. Blocks until
    // there are some, the reply ends or the time-out passes.
    uint32_t (*available)(void* context, uint32_t* bytes);
    uint32_t (*read)(void* context, uint8_t* into, uint32_t room, uint32_t* got);
};

struct UploadOutcome {
    uint32_t result;        // 0: the server took the report (status 200)
    uint32_t replyLength;   // bytes of the reply in the caller's buffer
    bool replyCut;          // the reply was not read to its end (limit or deadline)
};

// Sends `body` and reads at most ReplyLimitBytes of the reply into `reply` (that many
// bytes of room). Stops at the first failed step: after a failure WinINet's request may
// be in no state for another call. Once the server has answered 200 the report is
// delivered; running out of time while reading the reply only cuts the reply.
UploadOutcome RunUpload(const UploadOperations& net, const UploadDeadline& deadline, const uint8_t* body,
                        uint32_t bodyLength, uint8_t* reply);

#include "crash/upload_exchange.h"

uint32_t TimeLeftMs(const UploadDeadline& deadline, uint64_t nowMs) {
    if (nowMs < deadline.startMs) return 0;
    const uint64_t spent = nowMs - deadline.startMs;
    return spent >= deadline.limitMs ? 0 : static_cast<uint32_t>(deadline.limitMs - spent);
}

namespace {

// Before every call that may block: none once the time is up, and none that may block
// past the deadline.
bool StillInTime(const UploadOperations& net, const UploadDeadline& deadline, uint32_t* error) {
    const uint32_t left = TimeLeftMs(deadline, net.nowMs(net.context));
    if (left == 0) {
        *error = UploadTimedOut;
        return false;
    }
    *error = net.setTimeouts(net.context, left);
    return *error == 0;
}

uint32_t SendReport(const UploadOperations& net, const UploadDeadline& deadline, const uint8_t* body,
                    uint32_t bodyLength) {
    uint32_t error = 0;
    if (!StillInTime(net, deadline, &error)) return error;
    if ((error = net.open(net.context)) != 0) return error;
    if (!StillInTime(net, deadline, &error)) return error;
    if ((error = net.sendHead(net.context, bodyLength)) != 0) return error;
    for (uint32_t sent = 0; sent < bodyLength;) {
        if (!StillInTime(net, deadline, &error)) return error;
        const uint32_t left = bodyLength - sent;
        uint32_t written = 0;
        error = net.write(net.context, body + sent, left < UploadWritePieceBytes ? left : UploadWritePieceBytes,
                          &written);
        if (error != 0) return error;
        // A write that takes nothing would never finish the body.
        if (written == 0 || written > left) return UploadConnectionAborted;
        sent += written;
    }
    if (!StillInTime(net, deadline, &error)) return error;
    if ((error = net.endRequest(net.context)) != 0) return error;
    if (!StillInTime(net, deadline, &error)) return error;
    uint32_t status = 0;
    if ((error = net.status(net.context, &status)) != 0) return error;
    return status == 200 ? 0 : UploadBadStatus;
}

}  // namespace

UploadOutcome RunUpload(const UploadOperations& net, const UploadDeadline& deadline, const uint8_t* body,
                        uint32_t bodyLength, uint8_t* reply) {
    UploadOutcome outcome{SendReport(net, deadline, body, bodyLength), 0, false};
    if (outcome.result != 0) return outcome;

    // Only what is there is read, so that a server sending a byte now and then cannot
    // hold one call open; whatever the server announces, the room stays ReplyLimitBytes.
    for (;;) {
        const uint32_t room = ReplyLimitBytes - outcome.replyLength;
        uint32_t error = 0;
        if (room == 0 || !StillInTime(net, deadline, &error)) {
            outcome.replyCut = true;
            return outcome;
        }
        uint32_t available = 0;
        if (net.available(net.context, &available) != 0) {
            outcome.replyCut = true;
            return outcome;
        }
        if (available == 0) return outcome;
        if (!StillInTime(net, deadline, &error)) {
            outcome.replyCut = true;
            return outcome;
        }
        uint32_t got = 0;
        // The server said there was more: a read that fails or brings nothing leaves it unread.
        if (net.read(net.context, reply + outcome.replyLength, available < room ? available : room, &got) != 0 ||
            got == 0) {
            outcome.replyCut = true;
            return outcome;
        }
        outcome.replyLength += got > room ? room : got;
    }
}

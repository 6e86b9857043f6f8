#include "crash/upload_exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t Start = 1000000;  // any point of the caller's clock
constexpr uint32_t NoLimit = 0xFFFFFFFFu;

TEST(UploadTimeLeft, CountsDownToZeroAndStaysThere) {
    const UploadDeadline deadline{Start, 60000};
    struct Case {
        uint64_t now;
        uint32_t left;
    };
    const Case cases[] = {
        {Start, 60000},         {Start + 1, 59999},       {Start + 59999, 1},
        {Start + 60000, 0},     {Start + 60001, 0},       {Start + (uint64_t{1} << 40), 0},
        {Start - 1, 0},  // a clock that went back has no time to offer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now - Start);
        EXPECT_EQ(TimeLeftMs(deadline, c.now), c.left);
    }
    EXPECT_EQ(TimeLeftMs(UploadDeadline{0, 0}, 0), 0u);
    EXPECT_EQ(TimeLeftMs(UploadDeadline{UINT64_MAX - 10, NoLimit}, UINT64_MAX), NoLimit - 10);
}

// A server and network as the steps see them: each call takes the time the script gives
// it on a clock of the test's own, and every call is logged with the time it began.
struct ScriptedNet {
    // Per call, in milliseconds.
    uint64_t openMs = 5, headMs = 5, writeMs = 1, endMs = 5, availableMs = 1, readMs = 0;
    uint32_t writeTakes = NoLimit;  // bytes one write takes at most
    uint32_t status = 200;
    // The reply's bytes; with `endless` the server never stops sending them.
    std::string reply = "ok";
    bool endless = false;
    uint32_t availableAnnounced = 0;  // when set, what available() claims whatever there is
    uint32_t availablePerCall = NoLimit;
    std::string failing;  // name of the step that fails with FailCode
    static constexpr uint32_t FailCode = 12029;

    uint64_t now = Start;
    uint32_t timeout = 0;  // as last set
    size_t replySent = 0;
    std::vector<uint8_t> received;
    struct Call {
        std::string name;
        uint64_t at;
        uint32_t timeout;
    };
    std::vector<Call> calls;
    size_t largestRead = 0;

    // A call that would take longer than its time-out fails with the time-out when it runs out.
    uint32_t Step(const char* name, uint64_t takesMs) {
        calls.push_back(Call{name, now, timeout});
        if (takesMs > timeout) {
            now += timeout;
            return UploadTimedOut;
        }
        now += takesMs;
        return failing == name ? FailCode : 0;
    }
    uint32_t ReplyLeft() const {
        if (endless) return NoLimit;
        return static_cast<uint32_t>(reply.size() - replySent);
    }

    UploadOperations Operations() {
        UploadOperations net{};
        net.context = this;
        net.nowMs = [](void* c) { return Self(c).now; };
        net.setTimeouts = [](void* c, uint32_t ms) {
            Self(c).timeout = ms;
            return 0u;
        };
        net.open = [](void* c) { return Self(c).Step("open", Self(c).openMs); };
        net.sendHead = [](void* c, uint32_t) { return Self(c).Step("head", Self(c).headMs); };
        net.write = [](void* c, const uint8_t* data, uint32_t length, uint32_t* written) {
            ScriptedNet& s = Self(c);
            if (const uint32_t error = s.Step("write", s.writeMs)) return error;
            *written = length < s.writeTakes ? length : s.writeTakes;
            s.received.insert(s.received.end(), data, data + *written);
            return 0u;
        };
        net.endRequest = [](void* c) { return Self(c).Step("end", Self(c).endMs); };
        net.status = [](void* c, uint32_t* status) {
            *status = Self(c).status;
            return Self(c).Step("status", 0);
        };
        net.available = [](void* c, uint32_t* bytes) {
            ScriptedNet& s = Self(c);
            if (const uint32_t error = s.Step("available", s.availableMs)) return error;
            const uint32_t left = s.ReplyLeft();
            *bytes = s.availableAnnounced ? s.availableAnnounced : (left < s.availablePerCall ? left : s.availablePerCall);
            return 0u;
        };
        net.read = [](void* c, uint8_t* into, uint32_t room, uint32_t* got) {
            ScriptedNet& s = Self(c);
            if (const uint32_t error = s.Step("read", s.readMs)) return error;
            s.largestRead = room > s.largestRead ? room : s.largestRead;
            uint32_t count = s.ReplyLeft() < room ? s.ReplyLeft() : room;
            for (uint32_t i = 0; i < count; ++i) {
                into[i] = s.endless ? static_cast<uint8_t>('a' + (s.replySent + i) % 26)
                                    : static_cast<uint8_t>(s.reply[s.replySent + i]);
            }
            s.replySent += count;
            *got = count;
            return 0u;
        };
        return net;
    }

    static ScriptedNet& Self(void* context) { return *static_cast<ScriptedNet*>(context); }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& call : calls) names.push_back(call.name);
        return names;
    }
};

// The reply buffer is exactly ReplyLimitBytes, so that a read past it is caught by the
// address sanitizer.
struct Upload {
    UploadOutcome outcome;
    std::string reply;
};

Upload Send(ScriptedNet& net, const std::string& body, uint32_t limitMs = UploadLimitMs) {
    std::unique_ptr<uint8_t[]> reply(new uint8_t[ReplyLimitBytes]);
    const UploadOperations operations = net.Operations();
    const UploadOutcome outcome = RunUpload(operations, UploadDeadline{Start, limitMs},
                                            reinterpret_cast<const uint8_t*>(body.data()),
                                            static_cast<uint32_t>(body.size()), reply.get());
    return Upload{outcome, std::string(reinterpret_cast<char*>(reply.get()), outcome.replyLength)};
}

// Whatever the server does: no call starts once the deadline has passed, and each starts
// with its time-out set to exactly the time left, so none can block past the deadline.
void ExpectEveryCallInTime(const ScriptedNet& net, uint32_t limitMs = UploadLimitMs) {
    for (const ScriptedNet::Call& call : net.calls) {
        SCOPED_TRACE(call.name + " at +" + std::to_string(call.at - Start) + " ms");
        ASSERT_LT(call.at, Start + limitMs);
        EXPECT_EQ(call.timeout, Start + limitMs - call.at);
    }
}

TEST(RunUpload, SendsTheBodyInPiecesAndReadsTheWholeShortReply) {
    ScriptedNet net;
    net.reply = "report 4711 received";
    const std::string body(40000, 'b');
    const Upload upload = Send(net, body);
    EXPECT_EQ(upload.outcome.result, 0u);
    EXPECT_EQ(upload.reply, "report 4711 received");
    EXPECT_FALSE(upload.outcome.replyCut);
    EXPECT_EQ(std::string(net.received.begin(), net.received.end()), body);
    EXPECT_EQ(net.Names(), (std::vector<std::string>{"open", "head", "write", "write", "write", "end", "status",
                                                     "available", "read", "available"}));
    ExpectEveryCallInTime(net);
}

TEST(RunUpload, AWriteTakingLessGoesOnFromWhereItStopped) {
    ScriptedNet net;
    net.writeTakes = 1000;
    std::string body;
    for (int i = 0; i < 5000; ++i) body += static_cast<char>('A' + i % 26);
    EXPECT_EQ(Send(net, body).outcome.result, 0u);
    EXPECT_EQ(std::string(net.received.begin(), net.received.end()), body);
}

// The three servers that kept a crashed program alive, and a network too slow to take
// the body: each upload ends within its deadline, with at most ReplyLimitBytes read.
TEST(RunUpload, NothingTheServerDoesKeepsItPastItsDeadline) {
    struct Case {
        const char* what;
        ScriptedNet net;
        uint32_t result;
        size_t replyLength;
        bool cut;
    };
    ScriptedNet slow;  // 200, no length, a byte every 5 s: each byte would restart a per-call time-out
    slow.endless = true;
    slow.availablePerCall = 1;
    slow.availableMs = 5000;
    ScriptedNet endless;  // bytes as fast as they can be read, for ever
    endless.endless = true;
    endless.availablePerCall = 16384;
    ScriptedNet lying;  // a huge announced length, and the bytes never end
    lying.endless = true;
    lying.availableAnnounced = 0xFFFFFFF0u;
    ScriptedNet stalled;  // takes the body so slowly that it never all arrives in time
    stalled.writeMs = 7000;
    ScriptedNet silent;  // takes the body and never answers
    silent.endMs = 3600000;
    ScriptedNet unreachable;  // a connection that never comes about
    unreachable.openMs = 3600000;
    Case cases[] = {
        {"slow", slow, 0, 11, true},
        {"endless", endless, 0, ReplyLimitBytes, true},
        {"lying", lying, 0, ReplyLimitBytes, true},
        {"stalled", stalled, UploadTimedOut, 0, false},
        {"silent", silent, UploadTimedOut, 0, false},
        {"unreachable", unreachable, UploadTimedOut, 0, false},
    };
    const std::string body(200000, 'x');
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Upload upload = Send(c.net, body);
        EXPECT_EQ(upload.outcome.result, c.result);
        EXPECT_EQ(upload.outcome.replyLength, c.replyLength);
        EXPECT_EQ(upload.outcome.replyCut, c.cut);
        EXPECT_LE(c.net.largestRead, ReplyLimitBytes);
        ExpectEveryCallInTime(c.net);
        EXPECT_LE(c.net.now, Start + UploadLimitMs);
    }
}

TEST(RunUpload, TheReplyKeepsTheBytesInTheirOrderUpToTheLimit) {
    ScriptedNet net;
    net.endless = true;
    net.availablePerCall = 1000;
    const Upload upload = Send(net, "cmd=ping");
    ASSERT_EQ(upload.reply.size(), ReplyLimitBytes);
    for (size_t i = 0; i < upload.reply.size(); ++i) ASSERT_EQ(upload.reply[i], 'a' + i % 26) << i;
    // Four reads of 1000 and one of the 96 bytes of room left; then no more.
    EXPECT_EQ(net.Names().back(), "read");
    EXPECT_EQ(net.replySent, ReplyLimitBytes);
}

TEST(RunUpload, StopsAtTheFirstFailedStep) {
    struct Case {
        const char* failing;
        std::vector<std::string> calls;
        uint32_t result;
    };
    const Case cases[] = {
        {"open", {"open"}, ScriptedNet::FailCode},
        {"head", {"open", "head"}, ScriptedNet::FailCode},
        {"write", {"open", "head", "write"}, ScriptedNet::FailCode},
        {"end", {"open", "head", "write", "write", "end"}, ScriptedNet::FailCode},
        {"status", {"open", "head", "write", "write", "end", "status"}, ScriptedNet::FailCode},
        // Past the status the report is delivered: a reply that cannot be read is only cut.
        {"available", {"open", "head", "write", "write", "end", "status", "available"}, 0},
        {"read", {"open", "head", "write", "write", "end", "status", "available", "read"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ScriptedNet net;
        net.failing = c.failing;
        const Upload upload = Send(net, std::string(20000, 'y'));
        EXPECT_EQ(upload.outcome.result, c.result);
        EXPECT_EQ(net.Names(), c.calls);
        EXPECT_EQ(upload.outcome.replyCut, c.result == 0);
    }
}

TEST(RunUpload, AStatusOtherThan200IsRefusedWithoutReadingTheReply) {
    for (uint32_t status : {201u, 404u, 500u}) {
        SCOPED_TRACE(status);
        ScriptedNet net;
        net.status = status;
        const Upload upload = Send(net, "cmd=ping");
        EXPECT_EQ(upload.outcome.result, UploadBadStatus);
        EXPECT_EQ(net.Names().back(), "status");
    }
}

TEST(RunUpload, AWriteThatTakesNothingEndsTheUpload) {
    ScriptedNet net;
    net.writeTakes = 0;
    EXPECT_EQ(Send(net, "cmd=ping").outcome.result, UploadConnectionAborted);
    EXPECT_EQ(net.Names(), (std::vector<std::string>{"open", "head", "write"}));
}

TEST(RunUpload, NoCallIsMadeWithoutTimeLeft) {
    struct Case {
        const char* what;
        uint64_t openMs;
        uint32_t limitMs;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no time at all", 0, 0, {}},
        {"the connection took it all", 60000, 60000, {"open"}},
        {"one millisecond left for the head", 59999, 60000, {"open", "head"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedNet net;
        net.openMs = c.openMs;
        net.headMs = 1;
        const Upload upload = Send(net, "cmd=ping", c.limitMs);
        EXPECT_EQ(upload.outcome.result, UploadTimedOut);
        EXPECT_EQ(net.Names(), c.calls);
        ExpectEveryCallInTime(net, c.limitMs);
    }
}

TEST(RunUpload, AnEmptyBodyAndAnEmptyReply) {
    ScriptedNet net;
    net.reply = "";
    const Upload upload = Send(net, "");
    EXPECT_EQ(upload.outcome.result, 0u);
    EXPECT_EQ(upload.reply, "");
    EXPECT_FALSE(upload.outcome.replyCut);
    EXPECT_EQ(net.Names(), (std::vector<std::string>{"open", "head", "end", "status", "available"}));
}

}  // namespace

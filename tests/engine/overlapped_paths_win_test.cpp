// The streams' overlapped requests and the device-control wait on handles whose requests
// really stay in flight. Wine completes every request on a file at once, so the paths that
// wait, cancel and count after a wait are reached here through named pipes, which Wine
// keeps pending until the other end acts.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/device_control_win.h"
#include "engine/stream_transfers_win.h"
#include "shared/stream_rig_win.h"
#include "state/app_state_win.h"

#ifndef FSCTL_PIPE_LISTEN
#define FSCTL_PIPE_LISTEN CTL_CODE(FILE_DEVICE_NAMED_PIPE, 2, METHOD_BUFFERED, FILE_ANY_ACCESS)
#endif

namespace {

// Long enough that a request which waits for the other end has certainly begun waiting.
constexpr DWORD PendDelayMs = 100;

// A value that names no object: handle values are multiples of four and this one is far
// beyond any a test process holds.
HANDLE const NoSuchHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFFFFF0));

std::wstring NewPipeName() {
    static std::atomic<int> counter{0};
    return L"\\\\.\\pipe\\velmora-overlapped-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter);
}

HANDLE CreateServerEnd(const std::wstring& name, DWORD bufferSize, DWORD flags) {
    return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | flags, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                            1, bufferSize, bufferSize, 0, nullptr);
}

// Opened for overlapped I/O, as the engine opens its targets.
HANDLE OpenClientEnd(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                       nullptr);
}

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    ~OwnedHandle() { Close(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    void Close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One connected pipe: the near end goes into a stream slot, the far end is the test's,
// used synchronously.
struct Pipe {
    OwnedHandle farEnd;
    OwnedHandle nearEnd;
};

Pipe ConnectedPipe(DWORD bufferSize) {
    const std::wstring name = NewPipeName();
    Pipe pipe;
    pipe.farEnd = OwnedHandle(CreateServerEnd(name, bufferSize, 0));
    if (pipe.farEnd.valid()) pipe.nearEnd = OwnedHandle(OpenClientEnd(name));
    return pipe;
}

void WriteAll(HANDLE farEnd, const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(farEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) << GetLastError();
    ASSERT_EQ(written, bytes.size());
}

std::string ReadExactly(HANDLE farEnd, size_t size) {
    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    while (bytes.size() < size) {
        DWORD got = 0;
        if (!ReadFile(farEnd, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) break;
        bytes.append(chunk.data(), got);
    }
    return bytes;
}

// Takes what the near end has to read, with a request of its own. Gives up after a while
// rather than hang when another request took the data.
std::string ReadFromNearEnd(HANDLE nearEnd, DWORD size) {
    std::string bytes(size, '\0');
    OVERLAPPED request{};
    OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = event.get();
    DWORD got = 0;
    if (!ReadFile(nearEnd, bytes.data(), size, nullptr, &request) && GetLastError() != ERROR_IO_PENDING) {
        return "<read failed>";
    }
    if (WaitForSingleObject(event.get(), 5000) != WAIT_OBJECT_0) CancelIo(nearEnd);
    if (!GetOverlappedResult(nearEnd, &request, &got, TRUE)) return "<nothing to read>";
    bytes.resize(got);
    return bytes;
}

bool EventIsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

constexpr uint8_t UntouchedByte = 0xEE;

// Streams whose handles are pipes instead of a target; the slots' events and buffers are
// the program's own.
class StreamsOnPipes : public testing::Test {
protected:
    static void SetUpTestSuite() { SetUpTestStreams(); }
    static void TearDownTestSuite() { TearDownTestStreams(); }

    void PlacePipes(uint32_t count, DWORD bufferSize) {
        for (uint32_t i = 0; i < count; ++i) {
            pipes_.push_back(ConnectedPipe(bufferSize));
            ASSERT_TRUE(pipes_.back().nearEnd.valid()) << GetLastError();
            appState.slots[i].handle = pipes_.back().nearEnd.get();
            memset(appState.slots[i].readBuffer, UntouchedByte, 64 * 1024);
        }
    }

    void TearDown() override {
        for (uint32_t i = 0; i < pipes_.size(); ++i) appState.slots[i].handle = INVALID_HANDLE_VALUE;
        pipes_.clear();  // closing the near ends ends whatever a failed test left in flight
    }

    HANDLE FarEnd(uint32_t stream) const { return pipes_[stream].farEnd.get(); }

    StreamTransfers transfers_{appState.slots};
    std::vector<Pipe> pipes_;
};

TEST_F(StreamsOnPipes, WaitEndsWhenEveryStreamHasItsDataAndCountsEachStreamsBytes) {
    // Different lengths per stream, one of them short: each count must be the stream's own.
    const std::vector<std::string> data = {std::string(3000, 'a'), "short", std::string(40000, 'c')};
    const uint32_t streams = static_cast<uint32_t>(data.size());
    PlacePipes(streams, 64 * 1024);

    for (uint32_t i = 0; i < streams; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, 0, 64 * 1024), RequestStart::Pending) << i;
    }
    for (uint32_t i = 0; i < streams; ++i) EXPECT_FALSE(EventIsSet(appState.slots[i].event)) << i;

    // One stream completes before the wait begins: a wait that returned when any request
    // ended would return here.
    WriteAll(FarEnd(0), data[0]);
    ASSERT_EQ(WaitForSingleObject(appState.slots[0].event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_FALSE(EventIsSet(appState.slots[1].event));

    // Counted before each write, so a wait that returned before the last write had even
    // begun leaves the count short.
    std::atomic<uint32_t> writesBegun{1};
    std::jthread writer([&] {
        Sleep(PendDelayMs);
        for (uint32_t i = 1; i < streams; ++i) {
            ++writesBegun;
            WriteAll(FarEnd(i), data[i]);
        }
    });
    const uint32_t all[] = {0, 1, 2};
    EXPECT_TRUE(transfers_.WaitForTransfers(all, streams));
    EXPECT_EQ(writesBegun.load(), streams);

    // TransferResult does not wait: it succeeds only for a request that has completed.
    for (uint32_t i = 0; i < streams; ++i) {
        uint32_t moved = 0;
        ASSERT_TRUE(transfers_.TransferResult(i, &moved)) << i << " error " << GetLastError();
        EXPECT_EQ(moved, data[i].size()) << i;
        const uint8_t* buffer = appState.slots[i].readBuffer;
        EXPECT_EQ(memcmp(buffer, data[i].data(), data[i].size()), 0) << i;
        EXPECT_EQ(buffer[data[i].size()], UntouchedByte) << i;
    }
}

TEST_F(StreamsOnPipes, WaitForAnyReturnsTheStreamThatCompletedAndLeavesTheOthersInFlight) {
    constexpr uint32_t streams = 3;
    PlacePipes(streams, 64 * 1024);
    for (uint32_t i = 0; i < streams; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, 0, 4096), RequestStart::Pending) << i;
    }
    std::jthread writer([&] {
        Sleep(PendDelayMs);
        WriteAll(FarEnd(2), "two");
    });
    const uint32_t order[] = {1, 2, 0};
    uint32_t completed = 99;
    ASSERT_TRUE(transfers_.WaitForAnyTransfer(order, streams, &completed));
    EXPECT_EQ(completed, 2u);
    uint32_t moved = 0;
    ASSERT_TRUE(transfers_.TransferResult(2, &moved));
    EXPECT_EQ(moved, 3u);
    EXPECT_FALSE(HasOverlappedIoCompleted(&appState.slots[0].overlapped));
    EXPECT_FALSE(HasOverlappedIoCompleted(&appState.slots[1].overlapped));

    // Two done at once: the first of them in the list comes back.
    WriteAll(FarEnd(0), "zero");
    WriteAll(FarEnd(1), "one");
    ASSERT_EQ(WaitForSingleObject(appState.slots[0].event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(WaitForSingleObject(appState.slots[1].event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    const uint32_t rest[] = {1, 0};
    ASSERT_TRUE(transfers_.WaitForAnyTransfer(rest, 2, &completed));
    EXPECT_EQ(completed, 1u);
}

class FailedWaitOnPipes : public StreamsOnPipes, public testing::WithParamInterface<bool> {};

TEST_P(FailedWaitOnPipes, ReturnsOnlyOnceEveryRequestIsCancelledAndOver) {
    const bool waitForAny = GetParam();
    constexpr uint32_t streams = 3;
    PlacePipes(streams, 64 * 1024);
    for (uint32_t i = 0; i < streams; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, 0, 4096), RequestStart::Pending) << i;
    }

    // The wait fails on the slot's event; the request record still holds the real one,
    // which is how the requests can still be waited for.
    IoSlot& broken = appState.slots[1];
    const HANDLE realEvent = broken.event;
    broken.event = NoSuchHandle;
    const uint32_t all[] = {0, 1, 2};
    uint32_t completed = 99;
    const bool waited = waitForAny ? transfers_.WaitForAnyTransfer(all, streams, &completed)
                                   : transfers_.WaitForTransfers(all, streams);
    broken.event = realEvent;
    EXPECT_FALSE(waited);

    for (uint32_t i = 0; i < streams; ++i) {
        const IoSlot& slot = appState.slots[i];
        EXPECT_TRUE(HasOverlappedIoCompleted(&slot.overlapped)) << i;
        EXPECT_TRUE(EventIsSet(slot.event)) << i;
        uint32_t moved = 99;
        EXPECT_FALSE(transfers_.TransferResult(i, &moved)) << i;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED)) << i;
        EXPECT_EQ(moved, 0u) << i;
    }

    // No request is left to take data: what arrives now stays in the pipe for the next
    // reader and never lands in a stream's buffer.
    for (uint32_t i = 0; i < streams; ++i) {
        WriteAll(FarEnd(i), "late");
        EXPECT_EQ(ReadFromNearEnd(pipes_[i].nearEnd.get(), 4096), "late") << i;
        EXPECT_EQ(appState.slots[i].readBuffer[0], UntouchedByte) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothWaits, FailedWaitOnPipes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Any" : "All"; });

TEST_F(StreamsOnPipes, PendingWritesEndWhenTheOtherEndsHaveTakenEverything) {
    // A one-byte pipe buffer holds back a write until a reader takes the data.
    const std::vector<uint32_t> lengths = {64 * 1024, 5000};
    const uint32_t streams = static_cast<uint32_t>(lengths.size());
    PlacePipes(streams, 1);
    for (uint32_t i = 0; i < streams; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Write, 0, lengths[i]), RequestStart::Pending) << i;
    }
    Sleep(PendDelayMs);
    for (uint32_t i = 0; i < streams; ++i) EXPECT_FALSE(EventIsSet(appState.slots[i].event)) << i;

    std::vector<std::string> received(streams);
    std::jthread reader([&] {
        for (uint32_t i = 0; i < streams; ++i) received[i] = ReadExactly(FarEnd(i), lengths[i]);
    });
    const uint32_t all[] = {0, 1};
    EXPECT_TRUE(transfers_.WaitForTransfers(all, streams));
    reader.join();

    for (uint32_t i = 0; i < streams; ++i) {
        uint32_t moved = 0;
        ASSERT_TRUE(transfers_.TransferResult(i, &moved)) << i << " error " << GetLastError();
        EXPECT_EQ(moved, lengths[i]) << i;
        ASSERT_EQ(received[i].size(), lengths[i]) << i;
        EXPECT_EQ(memcmp(received[i].data(), appState.slots[i].writeBuffer, lengths[i]), 0) << i;
    }
}

// The server end of a pipe no client has opened yet: listening on it stays pending.
struct ListeningPipe {
    std::wstring name = NewPipeName();
    OwnedHandle server{CreateServerEnd(name, 4096, FILE_FLAG_OVERLAPPED)};
};

TEST(ControlDeviceOnPipes, WaitsForACallThatPendsUntilItCompletes) {
    ListeningPipe pipe;
    ASSERT_TRUE(pipe.server.valid()) << GetLastError();

    // Set before the client opens its end: the listen cannot complete before it is set, so
    // a call that returned without waiting finds it unset.
    std::atomic<bool> clientOpening{false};
    OwnedHandle client;
    std::jthread connector([&] {
        Sleep(PendDelayMs);
        clientOpening = true;
        client = OwnedHandle(OpenClientEnd(pipe.name));
    });
    DWORD returned = 99;
    const bool ok = ControlDevice(pipe.server.get(), FSCTL_PIPE_LISTEN, nullptr, 0, &returned);
    const bool openingWhenReturned = clientOpening.load();
    connector.join();

    EXPECT_TRUE(ok) << GetLastError();
    EXPECT_TRUE(openingWhenReturned);
    EXPECT_EQ(returned, 0u);
    ASSERT_TRUE(client.valid()) << GetLastError();
    // Connected: what the server end writes arrives at the client.
    OVERLAPPED request{};
    OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    request.hEvent = event.get();
    DWORD written = 0;
    if (!WriteFile(pipe.server.get(), "hi", 2, nullptr, &request)) {
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(GetOverlappedResult(pipe.server.get(), &request, &written, TRUE)) << GetLastError();
    EXPECT_EQ(ReadFromNearEnd(client.get(), 16), "hi");
}

TEST(ControlDeviceOnPipes, PendingCallThatFailsLeavesItsReason) {
    ListeningPipe pipe;
    ASSERT_TRUE(pipe.server.valid()) << GetLastError();
    std::jthread canceller([&] {
        Sleep(PendDelayMs);
        CancelIoEx(pipe.server.get(), nullptr);
    });
    SetLastError(0);
    EXPECT_FALSE(ControlDevice(pipe.server.get(), FSCTL_PIPE_LISTEN, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST(ControlDeviceOnPipes, CallsThatFailAtOnceLeaveTheirReason) {
    ListeningPipe connected;
    ASSERT_TRUE(connected.server.valid()) << GetLastError();
    const OwnedHandle client(OpenClientEnd(connected.name));
    ASSERT_TRUE(client.valid()) << GetLastError();

    struct Case {
        const char* what;
        HANDLE handle;
        DWORD error;
    };
    const Case cases[] = {
        {"no such handle", NoSuchHandle, ERROR_INVALID_HANDLE},
        {"listen on a connected pipe", connected.server.get(), ERROR_PIPE_CONNECTED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(ControlDevice(c.handle, FSCTL_PIPE_LISTEN, nullptr, 0)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

}  // namespace

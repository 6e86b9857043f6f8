// Several lanes per stream: every lane's request in flight at once on its stream's handle,
// waited for through the test's completion port. Wine completes requests on a file at
// once, so the waits are reached through named pipes, which keep a read pending until the
// other end writes.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/worker_platform_win.h"
#include "engine/handle_report_win.h"
#include "engine/stream_transfers_win.h"
#include "engine/target_access_win.h"
#include "shared/temp_file_win.h"
#include "state/app_state_win.h"
#include "state/streams_win.h"

namespace {

constexpr uint32_t LaneBytes = 64 * 1024;

std::wstring NewPipeName() {
    static std::atomic<int> counter{0};
    return L"\\\\.\\pipe\\velmora-lanes-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// One pipe per stream: the test writes at the far end, the stream's lanes read the near end.
struct StreamPipe {
    HANDLE farEnd = INVALID_HANDLE_VALUE;
    HANDLE nearEnd = INVALID_HANDLE_VALUE;
};

StreamPipe OpenStreamPipe() {
    const std::wstring name = NewPipeName();
    StreamPipe pipe;
    pipe.farEnd = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                   LaneBytes, LaneBytes, 0, nullptr);
    if (pipe.farEnd == INVALID_HANDLE_VALUE) return pipe;
    pipe.nearEnd = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    return pipe;
}

void WriteByte(HANDLE farEnd, uint8_t value) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(farEnd, &value, 1, &written, nullptr)) << GetLastError();
    ASSERT_EQ(written, 1u);
}

// The lanes are the program's own; every test gives them fresh events and small buffers.
class QueuedLanes : public testing::Test {
protected:
    void SetUp() override {
        ReleaseStreams();
        ASSERT_TRUE(AllocateLanes(MaxLanes, LaneBytes));
    }

    void TearDown() override {
        // Closing the near ends ends whatever a failed test left in flight.
        for (StreamPipe& pipe : pipes_) {
            CloseHandle(pipe.nearEnd);
            CloseHandle(pipe.farEnd);
        }
        if (port_) CloseHandle(port_);
        ReleaseStreams();
        for (IoSlot& slot : appState.slots) slot = IoSlot{};
    }

    // `streams` pipes, each the handle of `depth` consecutive lanes, tied to a port.
    void PlaceStreams(uint32_t streams, uint32_t depth) {
        depth_ = depth;
        for (uint32_t s = 0; s < streams; ++s) {
            pipes_.push_back(OpenStreamPipe());
            ASSERT_NE(pipes_.back().nearEnd, INVALID_HANDLE_VALUE) << GetLastError();
            for (uint32_t k = 0; k < depth; ++k) {
                appState.slots[s * depth + k].handle = pipes_.back().nearEnd;
                memset(appState.slots[s * depth + k].readBuffer, 0xEE, 16);
            }
        }
        port_ = CreateLanePort(appState.slots, streams, depth);
        ASSERT_NE(port_, nullptr) << GetLastError();
    }

    std::vector<uint32_t> StartReads(uint32_t lanes) {
        std::vector<uint32_t> started;
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            EXPECT_EQ(transfers_.StartTransfer(lane, TransferKind::Read, 0, LaneBytes), RequestStart::Pending) << lane;
            started.push_back(lane);
        }
        return started;
    }

    std::vector<StreamPipe> pipes_;
    uint32_t depth_ = 1;
    HANDLE port_ = nullptr;
    StreamTransfers transfers_{appState.slots, &port_};
};

// More lanes than one wait takes events: 3 streams of 32. Each completion names the lane
// whose request ended, with that lane's own bytes, while the others stay in flight.
TEST_F(QueuedLanes, EveryLaneIsInFlightAtOnceAndEachCompletionNamesItsOwnLane) {
    constexpr uint32_t streams = 3;
    constexpr uint32_t depth = 32;
    PlaceStreams(streams, depth);
    std::vector<uint32_t> inFlight = StartReads(streams * depth);
    for (uint32_t lane : inFlight) EXPECT_FALSE(HasOverlappedIoCompleted(&appState.slots[lane].overlapped)) << lane;

    std::set<uint32_t> seen;
    for (uint32_t n = 0; n < streams * depth; ++n) {
        const uint32_t stream = n % streams;  // the streams take turns
        const auto value = static_cast<uint8_t>(n);
        WriteByte(pipes_[stream].farEnd, value);
        uint32_t completed = 999;
        ASSERT_TRUE(transfers_.WaitForAnyTransfer(inFlight.data(), static_cast<uint32_t>(inFlight.size()), &completed));
        ASSERT_EQ(completed / depth, stream) << "a lane of the stream whose pipe was written, at " << n;
        EXPECT_TRUE(seen.insert(completed).second) << "lane " << completed << " reported twice";
        uint32_t moved = 0;
        ASSERT_TRUE(transfers_.TransferResult(completed, &moved)) << GetLastError();
        EXPECT_EQ(moved, 1u);
        EXPECT_EQ(appState.slots[completed].readBuffer[0], value);
        EXPECT_EQ(appState.slots[completed].readBuffer[1], 0xEE);
        inFlight.erase(std::find(inFlight.begin(), inFlight.end(), completed));
        // Only one request ended per byte written.
        for (uint32_t lane : inFlight) {
            ASSERT_FALSE(HasOverlappedIoCompleted(&appState.slots[lane].overlapped)) << lane << " at " << n;
        }
    }
    EXPECT_EQ(seen.size(), streams * depth);
}

TEST_F(QueuedLanes, WaitForAllReturnsOnlyOnceEveryLaneHasCompleted) {
    constexpr uint32_t streams = 2;
    constexpr uint32_t depth = 40 / streams;
    PlaceStreams(streams, depth);
    const std::vector<uint32_t> lanes = StartReads(streams * depth);
    std::atomic<uint32_t> written{0};
    std::jthread writer([&] {
        for (uint32_t n = 0; n < streams * depth; ++n) {
            // Counted before the write: the last read may end, and the wait return, before
            // WriteByte itself returns to this thread.
            ++written;
            WriteByte(pipes_[n % streams].farEnd, 1);
        }
    });
    ASSERT_TRUE(transfers_.WaitForTransfers(lanes.data(), static_cast<uint32_t>(lanes.size())));
    EXPECT_EQ(written.load(), streams * depth);
    for (uint32_t lane : lanes) {
        uint32_t moved = 0;
        EXPECT_TRUE(transfers_.TransferResult(lane, &moved)) << lane;
        EXPECT_EQ(moved, 1u) << lane;
    }
}

// A lane whose request fails reports its own failure; its stream's other lanes, on the
// same handle, keep their requests.
TEST_F(QueuedLanes, AFailedLaneReportsItsFailureAndLeavesItsNeighboursInFlight) {
    constexpr uint32_t depth = 4;
    PlaceStreams(1, depth);
    std::vector<uint32_t> lanes = StartReads(depth);
    ASSERT_TRUE(CancelIoEx(appState.slots[2].handle, &appState.slots[2].overlapped)) << GetLastError();
    uint32_t completed = 999;
    ASSERT_TRUE(transfers_.WaitForAnyTransfer(lanes.data(), depth, &completed));
    EXPECT_EQ(completed, 2u);
    uint32_t moved = 99;
    EXPECT_FALSE(transfers_.TransferResult(2, &moved));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(moved, 0u);
    for (uint32_t lane : {0u, 1u, 3u}) EXPECT_FALSE(HasOverlappedIoCompleted(&appState.slots[lane].overlapped)) << lane;

    // The others still take what arrives.
    WriteByte(pipes_[0].farEnd, 7);
    const uint32_t rest[] = {0, 1, 3};
    ASSERT_TRUE(transfers_.WaitForAnyTransfer(rest, 3, &completed));
    EXPECT_NE(completed, 2u);
    ASSERT_TRUE(transfers_.TransferResult(completed, &moved));
    EXPECT_EQ(appState.slots[completed].readBuffer[0], 7);
}

TEST_F(QueuedLanes, AFailedWaitEndsEveryListedLaneBeforeItReturns) {
    constexpr uint32_t depth = 3;
    PlaceStreams(2, depth);
    const std::vector<uint32_t> lanes = StartReads(2 * depth);
    for (const bool any : {true, false}) {
        const HANDLE realPort = port_;
        port_ = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFFFFF0));  // names no object
        uint32_t completed = 999;
        const bool waited = any ? transfers_.WaitForAnyTransfer(lanes.data(), 2 * depth, &completed)
                                : transfers_.WaitForTransfers(lanes.data(), 2 * depth);
        port_ = realPort;
        EXPECT_FALSE(waited) << any;
        for (uint32_t lane : lanes) {
            EXPECT_TRUE(HasOverlappedIoCompleted(&appState.slots[lane].overlapped)) << lane;
            uint32_t moved = 99;
            EXPECT_FALSE(transfers_.TransferResult(lane, &moved)) << lane;
        }
        if (any) StartReads(2 * depth);
    }
}

void SetTarget(const std::wstring& path) {
    wcsncpy(appState.targetPath, path.c_str(), 255);
    appState.targetPath[255] = L'\0';
}

// The worker's own opening of a file at depth 8: each stream's lanes share its handle,
// the test's handles are tied to a port, and every lane writes and reads its own block.
TEST_F(QueuedLanes, LanesOfAnOpenedFileShareTheirStreamsHandleAndMoveTheirOwnBlocks) {
    constexpr uint32_t streams = 2;
    constexpr uint32_t depth = 8;
    constexpr uint32_t block = 4096;
    constexpr uint32_t lanes = streams * depth;
    FilledTempFile file(lanes * block, {0});
    SetTarget(file.path());
    appState.streamCount = streams;
    appState.depth = depth;
    appState.agreedTarget = JudgeTargetByOpening(appState.targetPath);

    Win32WorkerPlatform platform;
    const TargetOpening opening = platform.OpenTarget(WriteRead, streams);
    ASSERT_TRUE(opening.opened) << opening.systemError;
    ASSERT_NE(appState.completionPort, nullptr);
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        EXPECT_EQ(appState.slots[lane].handle, appState.slots[lane / depth * depth].handle) << lane;
        memset(appState.slots[lane].writeBuffer, static_cast<int>(lane + 1), block);
    }
    EXPECT_NE(appState.slots[0].handle, appState.slots[depth].handle);

    StreamTransfers transfers{appState.slots, &appState.completionPort};
    std::vector<uint32_t> all;
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        all.push_back(lane);
        EXPECT_NE(transfers.StartTransfer(lane, TransferKind::Write, int64_t{lane} * block, block), RequestStart::Failed);
    }
    ASSERT_TRUE(transfers.WaitForTransfers(all.data(), lanes));
    // Read back by the lanes in reverse, so no lane reads the block it wrote.
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        uint32_t moved = 0;
        ASSERT_TRUE(transfers.TransferResult(lane, &moved)) << lane;
        EXPECT_EQ(moved, block);
        EXPECT_NE(transfers.StartTransfer(lane, TransferKind::Read, int64_t{lanes - 1 - lane} * block, block),
                  RequestStart::Failed);
    }
    ASSERT_TRUE(transfers.WaitForTransfers(all.data(), lanes));
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        uint32_t moved = 0;
        ASSERT_TRUE(transfers.TransferResult(lane, &moved)) << lane;
        EXPECT_EQ(appState.slots[lane].readBuffer[0], lanes - lane) << lane;
        EXPECT_EQ(appState.slots[lane].readBuffer[block - 1], lanes - lane) << lane;
    }

    platform.CloseTarget();
    EXPECT_EQ(appState.completionPort, nullptr);
    for (uint32_t lane = 0; lane < lanes; ++lane) EXPECT_EQ(appState.slots[lane].handle, INVALID_HANDLE_VALUE) << lane;
    const std::vector<uint8_t> contents = file.Contents();
    for (uint32_t lane = 0; lane < lanes; ++lane) EXPECT_EQ(contents[lane * block], lane + 1) << lane;
    appState.depth = 0;
    appState.streamCount = 1;
}

}  // namespace

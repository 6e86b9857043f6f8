/*
 * Runs the real StartUp and ShutDown and checks what they leave in the shared appState, handOver
 * and crashCaptureState. Each test begins with StartUp, and the fixture shuts down afterwards even
 * when an assertion ended the test early. Between them the tests look at the fresh state, at the
 * worker's end during shutdown, and at the write buffers' contents across several streams.
 */
#include "app/startup_win.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crash/crash_capture_win.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "state/streams_win.h"

namespace {

// Start-up and shutdown touch the whole shared state; each test leaves it as loaded.
class StartUpTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Must come before the two resets, which would overwrite the handles and buffer pointers
        // it works from. After the test that shuts down itself this is a second call.
        ShutDown();
        appState = AppState{};
        handOver = HandOverState{};
    }
};

TEST_F(StartUpTest, PreparesOneStreamAndAnIdleWorker) {
    ASSERT_TRUE(StartUp());
    // The crash reporter is armed before anything else can fail.
    EXPECT_TRUE(appState.crashCaptureActive);
    EXPECT_EQ(crashCaptureState.installCount, 1);
    EXPECT_EQ(appState.streamCount, 1u);
    EXPECT_NE(handOver.commandEvent, nullptr);
    EXPECT_NE(handOver.ackEvent, nullptr);
    // A thread handle is signalled once its thread ends, so a timeout on a zero wait means the
    // worker is still alive.
    EXPECT_EQ(WaitForSingleObject(handOver.workerThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    const IoSlot& slot = appState.slots[0];
    EXPECT_EQ(slot.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(slot.overlapped.hEvent, slot.event);
    EXPECT_EQ(WaitForSingleObject(slot.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_NE(slot.writeBuffer, nullptr);
    ASSERT_NE(slot.readBuffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.writeBuffer) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot.readBuffer) % 4096, 0u);
    // The write buffer is left as committed, zeros, until a test needs its contents.
    EXPECT_TRUE(appState.writeBuffersHoldZeros);
    static const uint8_t zeros[4096] = {};
    EXPECT_EQ(memcmp(slot.writeBuffer, zeros, sizeof(zeros)), 0);
    EXPECT_EQ(memcmp(slot.writeBuffer + IoBufferSize - 4096, zeros, sizeof(zeros)), 0);
    // Once filled, the pattern fills the whole buffer, not only its start.
    FillWriteBuffers(false);
    EXPECT_FALSE(appState.writeBuffersHoldZeros);
    // No transfer has run, so the read buffer still holds what start-up left there and serves as
    // the block to differ from.
    EXPECT_NE(memcmp(slot.writeBuffer + IoBufferSize - 4096, slot.readBuffer, 4096), 0);

    // Slots past the stream count stay empty.
    for (uint32_t i = 1; i < MaxStreams; ++i) {
        EXPECT_EQ(appState.slots[i].event, nullptr);
        EXPECT_EQ(appState.slots[i].writeBuffer, nullptr);
    }
}

TEST_F(StartUpTest, ShutDownEndsTheWorkerBeforeReleasingWhatItUses) {
    ASSERT_TRUE(StartUp());
    HANDLE worker = nullptr;
    // The test's own handle keeps the thread object open to questions after ShutDown has dealt
    // with the one in handOver.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handOver.workerThread, GetCurrentProcess(), &worker, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ShutDown();
    // The zero wait grants no extra time: the worker must have ended by the time ShutDown
    // returned.
    EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeThread(worker, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(worker);
    EXPECT_EQ(handOver.commandEvent, nullptr);
    EXPECT_EQ(appState.slots[0].writeBuffer, nullptr);
    EXPECT_EQ(appState.slots[0].event, nullptr);
    EXPECT_FALSE(appState.crashCaptureActive);
    EXPECT_EQ(crashCaptureState.installCount, 0);
}

TEST_F(StartUpTest, EveryStreamWritesTheSameBytes) {
    ASSERT_TRUE(StartUp());
    // Widen to four streams by hand, as /p 4 would have done.
    for (uint32_t i = 1; i < 4; ++i) {
        appState.slots[i].event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        appState.slots[i].readBuffer =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
        appState.slots[i].writeBuffer =
            static_cast<uint8_t*>(VirtualAlloc(nullptr, IoBufferSize, MEM_COMMIT, PAGE_READWRITE));
    }
    // Raised only once slots 1 to 3 have their buffers, because the fill below has to reach all
    // four.
    appState.streamCount = 4;

    FillWriteBuffers(false);
    EXPECT_FALSE(appState.writeBuffersHoldZeros);
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(memcmp(appState.slots[0].writeBuffer, appState.slots[i].writeBuffer, IoBufferSize), 0) << i;
    }

    // The buffers hold the pattern by now, so zeros must really be written, not just assumed from
    // a fresh allocation.
    FillWriteBuffers(true);
    EXPECT_TRUE(appState.writeBuffersHoldZeros);
    static const uint8_t zeros[4096] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        // Compares in 4096-byte steps, which stays inside the buffer only while IoBufferSize is a
        // multiple of 4096.
        for (uint32_t off = 0; off < IoBufferSize; off += sizeof(zeros)) {
            ASSERT_EQ(memcmp(appState.slots[i].writeBuffer + off, zeros, sizeof(zeros)), 0) << i << " at " << off;
        }
    }
}

}  // namespace

// The hand-over with the real worker thread: Exit followed at once by shutdown, whether
// the worker's thread ends before shutdown looks or only a little later, and a worker
// that died before it was sent anything.
#include "state/worker_handover_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "app/startup_win.h"
#include "app/worker_platform_win.h"
#include "app/worker_thread_win.h"
#include "engine/stream_transfers_win.h"
#include "engine/worker_loop.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"

namespace {

enum class EndDelay { None, Yield, OneMs, FiveMs };
volatile EndDelay endDelay = EndDelay::None;

// The program's worker, except that after it has taken Quit and closed its handles it
// takes a little longer to end: the window then sees a thread that is still alive.
class SlowToEndPlatform final : public WorkerPlatform {
public:
    void CloseTarget() override {
        WorkerPlatform::CloseTarget();
        switch (endDelay) {
            case EndDelay::None: break;
            case EndDelay::Yield: SwitchToThread(); break;
            case EndDelay::OneMs: Sleep(1); break;
            case EndDelay::FiveMs: Sleep(5); break;
        }
    }
};

DWORD WINAPI SlowToEndWorker(void*) {
    SlowToEndPlatform platform;
    StreamTransfers transfers{appState.slots};
    WorkerState state{};
    return static_cast<DWORD>(RunWorker(platform, transfers, state));
}

struct ExitRun {
    bool waitForTheEndFirst;  // the thread has ended before shutdown looks at it
};

DWORD WINAPI ExitThenShutDown(void* parameter) {
    const auto* run = static_cast<const ExitRun*>(parameter);
    SendWorkerCommand(Quit);  // what Exit does
    if (run->waitForTheEndFirst) WaitForSingleObject(handOver.workerThread, INFINITE);
    ShutDown();
    return 0;
}

TEST(WorkerHandOver, ExitThenShutdownNeverHangs) {
    constexpr int Runs = 240;
    int hangs = 0;
    for (int i = 0; i < Runs && hangs == 0; ++i) {
        endDelay = static_cast<EndDelay>(i % 4);
        ExitRun run{i % 8 == 7};
        ASSERT_TRUE(StartUp(SlowToEndWorker)) << i;
        HANDLE worker = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handOver.workerThread, GetCurrentProcess(), &worker, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS));
        HANDLE closer = CreateThread(nullptr, 0, ExitThenShutDown, &run, 0, nullptr);
        ASSERT_NE(closer, nullptr);
        // A guard, not a time limit of the rule: a hang would wait for ever.
        if (WaitForSingleObject(closer, 20000) != WAIT_OBJECT_0) {
            ++hangs;
            ADD_FAILURE() << "run " << i << " hung in shutdown (end delay " << static_cast<int>(endDelay) << ")";
            SetEvent(handOver.ackEvent);  // lets a stuck hand-over return so that the test can end
            WaitForSingleObject(closer, 5000);
        }
        CloseHandle(closer);
        // The worker had ended before shutdown released its buffers and events.
        EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << i;
        DWORD code = 99;
        GetExitCodeThread(worker, &code);
        EXPECT_EQ(code, 0u) << i;
        CloseHandle(worker);
        EXPECT_EQ(appState.slots[0].writeBuffer, nullptr) << i;
        EXPECT_EQ(handOver.commandEvent, nullptr) << i;
        appState = AppState{};
        handOver = HandOverState{};
    }
    EXPECT_EQ(hangs, 0);
}

// The worker's wait for a command fails for real (it has no command event), so
// its thread ends on its own. The window's commands must return instead of waiting.
TEST(WorkerHandOver, AWorkerThatDiedIsSeenAndNotWaitedFor) {
    appState = AppState{};
    handOver = HandOverState{};
    appState.streamCount = 1;
    handOver.ackEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    handOver.commandEvent = nullptr;  // waiting on no handle fails at once
    for (IoSlot& slot : appState.slots) slot.handle = INVALID_HANDLE_VALUE;
    handOver.workerThread = CreateThread(nullptr, 0, TestWorker, nullptr, 0, nullptr);
    ASSERT_NE(handOver.workerThread, nullptr);

    // Whether it has ended before this call or ends during its wait, the answer is the same.
    EXPECT_EQ(SendWorkerCommand(Start), HandOverResult::WorkerGone);
    EXPECT_EQ(handOver.testRunning, 0);
    EXPECT_TRUE(handOver.link.workerEnded);
    DWORD code = 99;
    GetExitCodeThread(handOver.workerThread, &code);
    EXPECT_EQ(code, 1u);  // it ended because of the failed wait, not because of a Quit

    EXPECT_EQ(SendWorkerCommand(Stop), HandOverResult::WorkerGone);
    EXPECT_TRUE(EndWorkerThread());
    CloseHandle(handOver.workerThread);
    CloseHandle(handOver.ackEvent);
    appState = AppState{};
    handOver = HandOverState{};
}

}  // namespace

#include "crash/thread_freeze_win.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Threads that count as fast as they can until told to stop.
class Spinners {
public:
    explicit Spinners(int count) : counts_(static_cast<size_t>(count)) {
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (auto& count : counts_) {
            count.owner = this;
            threads_.push_back(CreateThread(nullptr, 0, Spin, &count, 0, nullptr));
        }
    }
    ~Spinners() {
        SetEvent(stop_);
        for (HANDLE thread : threads_) {
            if (!thread) continue;
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CloseHandle(stop_);
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;

    const std::vector<HANDLE>& threads() const { return threads_; }
    // Each thread's count; a thread that has stopped leaves its count where it was.
    std::vector<LONG> Counts() const {
        std::vector<LONG> counts;
        for (const auto& count : counts_) counts.push_back(static_cast<LONG>(count.value));
        return counts;
    }
    bool AllStarted() const {
        for (const auto& count : counts_) {
            if (count.value == 0) return false;
        }
        return true;
    }

private:
    struct Count {
        Spinners* owner = nullptr;
        volatile LONG value = 0;
    };
    static DWORD WINAPI Spin(void* context) {
        auto* count = static_cast<Count*>(context);
        while (WaitForSingleObject(count->owner->stop_, 0) == WAIT_TIMEOUT) InterlockedIncrement(&count->value);
        return 0;
    }

    HANDLE stop_ = nullptr;
    std::vector<Count> counts_;
    std::vector<HANDLE> threads_;
};

// How often a thread has been suspended, read without changing it.
DWORD SuspendCount(HANDLE thread) {
    const DWORD previous = SuspendThread(thread);
    ResumeThread(thread);
    return previous;
}

TEST(FreezeOtherThreads, StopsEveryOtherThreadUntilThawed) {
    Spinners spinners(3);
    for (HANDLE thread : spinners.threads()) ASSERT_NE(thread, nullptr);
    while (!spinners.AllStarted()) SwitchToThread();

    static FrozenThreads frozen;
    FreezeOtherThreads(frozen);
    // The three spinners and whatever else this process runs; never the calling thread.
    EXPECT_GE(frozen.count, 3);
    EXPECT_EQ(frozen.recorded, frozen.count);
    for (int i = 0; i < frozen.recorded; ++i) EXPECT_NE(frozen.ids[i], GetCurrentThreadId());
    for (HANDLE thread : spinners.threads()) EXPECT_EQ(SuspendCount(thread), 1u);
    // Stopped, not merely asked to stop: the counts no longer move.
    const std::vector<LONG> frozenCounts = spinners.Counts();
    for (int i = 0; i < 100000; ++i) SwitchToThread();
    EXPECT_EQ(spinners.Counts(), frozenCounts);

    ThawThreads(frozen);
    EXPECT_EQ(frozen.count, 0);
    for (HANDLE thread : spinners.threads()) EXPECT_EQ(SuspendCount(thread), 0u);
    const std::vector<LONG> before = spinners.Counts();
    for (size_t i = 0; i < before.size(); ++i) {
        while (spinners.Counts()[i] == before[i]) SwitchToThread();
    }
}

// A thread that someone else holds suspended stays suspended after a thaw.
TEST(FreezeOtherThreads, AThawGivesBackOnlyItsOwnSuspension) {
    Spinners spinners(1);
    HANDLE thread = spinners.threads()[0];
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(SuspendThread(thread), 0u);

    static FrozenThreads frozen;
    FreezeOtherThreads(frozen);
    EXPECT_EQ(SuspendCount(thread), 2u);
    ThawThreads(frozen);
    EXPECT_EQ(SuspendCount(thread), 1u);
    ResumeThread(thread);
}

}  // namespace

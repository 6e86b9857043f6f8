// The latency histogram handed from the worker thread to the window thread while a test
// runs: every copy the window takes is one whole histogram the worker stored, never a mix
// of two.
#include "state/latency_hand_over_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "state/worker_progress.h"

namespace {

constexpr uint64_t Stores = 20000;

// Every field of the histogram the worker stores for generation g holds g: a copy whose
// fields disagree was torn.
void Fill(LatencyHistogram& histogram, uint64_t generation) {
    histogram.count = generation;
    histogram.sum = generation;
    histogram.min = generation;
    histogram.max = generation;
    for (uint64_t& bucket : histogram.buckets) bucket = generation;
}

DWORD WINAPI StoringWorker(void* done) {
    auto histogram = std::make_unique<LatencyHistogram>();
    for (uint64_t generation = 1; generation <= Stores; ++generation) {
        Fill(*histogram, generation);
        HandOverLatency(*histogram);
    }
    InterlockedExchange(static_cast<volatile LONG*>(done), 1);
    return 0;
}

bool Whole(const LatencyHistogram& histogram) {
    const uint64_t generation = histogram.count;
    if (histogram.sum != generation || histogram.min != generation || histogram.max != generation) return false;
    for (const uint64_t bucket : histogram.buckets) {
        if (bucket != generation) return false;
    }
    return true;
}

TEST(LatencyHandOver, EveryCopyIsOneWholeHistogramTheWorkerStored) {
    Fill(workerProgress.latency, 0);
    volatile LONG done = 0;
    HANDLE worker = CreateThread(nullptr, 0, StoringWorker, const_cast<LONG*>(&done), 0, nullptr);
    ASSERT_NE(worker, nullptr);
    auto copy = std::make_unique<LatencyHistogram>();
    uint64_t copies = 0;
    uint64_t torn = 0;
    uint64_t last = 0;
    bool backwards = false;
    while (InterlockedCompareExchange(&done, 0, 0) == 0) {
        CopyHandedOverLatency(*copy);
        ++copies;
        if (!Whole(*copy)) ++torn;
        if (copy->count < last) backwards = true;
        last = copy->count;
    }
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CopyHandedOverLatency(*copy);
    EXPECT_TRUE(Whole(*copy));
    EXPECT_EQ(copy->count, Stores) << "the last store is the one the window finds";
    EXPECT_EQ(torn, 0u) << "of " << copies << " copies";
    EXPECT_FALSE(backwards) << "a copy older than one taken before it";
    ResetLatency(workerProgress.latency);
}

}  // namespace

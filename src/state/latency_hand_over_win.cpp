/*
 * Copies the histogram into and out of workerProgress.latency under one file-local lock, exclusive
 * for the store and shared for the read.
 */
#include "state/latency_hand_over_win.h"

#include <windows.h>

#include "state/worker_progress.h"

namespace {

SRWLOCK latencyLock = SRWLOCK_INIT;

}  // namespace

void HandOverLatency(const LatencyHistogram& latency) {
    AcquireSRWLockExclusive(&latencyLock);
    workerProgress.latency = latency;
    ReleaseSRWLockExclusive(&latencyLock);
}

void CopyHandedOverLatency(LatencyHistogram& into) {
    AcquireSRWLockShared(&latencyLock);
    into = workerProgress.latency;
    ReleaseSRWLockShared(&latencyLock);
}

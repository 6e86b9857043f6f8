// The running test's latency histogram on its way from the worker to the window. It is
// 16 KiB, far more than one atomic store, and the window copies it while the worker goes
// on: both take one SRW lock around their copy and hold it for nothing else, so the worker
// never waits longer than one copy of the window's takes.
#pragma once

#include "core/latency_histogram.h"

// Worker thread: stores `latency` as workerProgress.latency.
void HandOverLatency(const LatencyHistogram& latency);

// Window thread: a whole copy of workerProgress.latency as the worker last stored it.
void CopyHandedOverLatency(LatencyHistogram& into);

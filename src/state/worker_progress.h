// How far the running test has come, as the worker stores it. The worker writes it while
// a test runs; the window reads it after the worker's messages or its Stop said so.
#pragma once

#include <cstdint>

#include "core/kind_figures.h"
#include "core/latency_histogram.h"
#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "engine/check_plan.h"

struct WorkerProgress {
    int64_t targetSize;
    uint32_t sectorSize;
    int64_t currentOffset;
    uint32_t errorCount;
    uint64_t bytesCounted;
    LatencyHistogram latency;  // of every request of the test that completed well
    ReadBackTally readBack;    // verify: the read-backs that differed
    PositionRates sweep;       // the rate of the test's first sweep across the target
    CheckPhase checkPhase;     // a check's: None for the other tests
    uint64_t checkBytesDone;   // of checkBytesTotal: the fill and the read-back so far
    uint64_t checkBytesTotal;  // twice the span from the start position to the end
    bool checkEndedByProbe;
    // A write test with a read/write mix: its figures by kind. Cleared with every latency the
    // worker stores, so that a test without a mix never shows the last mix's.
    bool kindFigures;
    KindFigures reads;
    KindFigures writes;
};

extern WorkerProgress workerProgress;

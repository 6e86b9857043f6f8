// The report of one test as one JSON object, the same for both front ends (the Windows
// program's /json file and velmora-cli's --json), as docs/run-report.schema.json
// describes it. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kind_figures.h"
#include "core/latency_histogram.h"
#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "core/run_tables.h"

struct RunReport {
    std::string program;  // "velmora" or "velmora-cli"
    std::string target;   // UTF-8
    std::string suiteCell;  // the suite cell this test was (core/suite_cells.h); empty for a test of its own
    std::string mode;     // "read", "write", "write-read", "verify" or "check"
    uint32_t blockSize;   // bytes each request moved; 0 = auto
    // The size asked for, when the target was smaller than it and each request moved less
    // (blockSize); 0 otherwise.
    uint32_t requestedBlockSize;
    uint32_t streams;
    uint32_t depth;  // requests each stream kept in flight; 0 is written as 1
    uint32_t timeSeconds;  // 0 = until stopped
    uint32_t warmupSeconds;  // run before the test's time and counted in none of its figures
    bool stoppedInWarmup;    // the user stopped the test before its warm-up was over: nothing measured
    uint32_t offsetPercent;
    bool burst;
    bool random;
    uint64_t seed;  // of the random offsets; written only for a random test
    bool zeros;
    std::vector<uint32_t> slotKilobytes;  // one per 500 ms slot
    std::vector<uint32_t> slotRequests;   // requests that completed well, one per slot
    std::vector<uint32_t> slotMilliseconds;  // how long each slot ran: 500, the one a stop cut short less
    uint64_t bytesMoved;                  // by the passes counted
    int64_t averageBytesPerSecond;        // as the average readout takes it
    uint32_t errors;
    bool stoppedByUser;  // the user ended the test before its time (or an untimed one)
    std::vector<uint32_t> blockSizes;  // each size an Auto test chose, in order
    LatencyHistogram latency;
    // Verify: the read-backs that differed (firstBadOffset, badKind); check: everything
    // it read back, or the probe's read-back when the probe ended it (probeOnly).
    ReadBackTally readBack = EmptyReadBackTally();
    uint64_t checkSpan = 0;  // check: bytes from the start position to the end
    bool probeOnly = false;
    PositionRates sweep{};  // the first sweep from the start position; complete or not written
    uint32_t mixReadPercent = 0;  // a write test's read/write mix: percent of requests that read; 0 = none
    bool kindFigures = false;     // a mix ran: its reads and writes are reported apart
    KindFigures reads{};
    KindFigures writes{};
};

// "read", "write", "write-read", "verify" or "check", as velmora-cli names its tests.
const char* RunReportModeWord(TestMode mode);

// A JSON string literal, quotes included, of UTF-8 text (other bytes become U+FFFD).
std::string JsonString(std::string_view text);

// The whole report as one JSON object on one line, ending in a line feed; a test run as a
// cell of the suite names it in suiteCell, after target. The seed is a
// string of decimal digits: 64 bits do not survive every JSON reader as a number.
// Latencies are in nanoseconds; the histogram lists each non-empty bucket as
// [lowest, highest, count], both ends included. firstBadOffset and badKind (what most bad
// bytes held) are null unless a verify or check found bad data; positionRates holds
// [offset, bytes per second] per 1 % of a complete sweep (else []), rateDrop its lasting
// drop or null. A write test with a read/write mix adds mixReadPercent after
// warmupSeconds and, once it ran, "read" and "write" after the histogram: each its bytes
// (of the counted passes), iops over elapsedMs and latency summary. A check adds verifiedBytes, checkedBytes, badBytes per kind, aliased
// (where data of a far offset was found, and whose) and probeOnly.
std::string RunJson(const RunReport& report);

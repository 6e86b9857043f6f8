// What the test engine needs from the platform, as two small interfaces: the transfers
// on the lanes, and everything else a worker does (commands, target, clock, window).
// The Win32 glue supplies the real ones; tests supply scripted ones. Portable.
#pragma once

#include <cstdint>

#include "core/kind_figures.h"
#include "core/latency_histogram.h"
#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "core/rate_sample.h"
#include "core/run_tables.h"
#include "core/target_errors.h"
#include "engine/check_plan.h"

enum class TransferKind : uint8_t { Read, Write };

enum class RequestStart : uint8_t {
    Failed,   // not issued
    Done,     // completed before the call returned
    Pending,  // in flight; WaitForTransfers waits for it
};

// A stream with depth D owns D lanes, lane = stream * D + k, so a stream's lanes are
// consecutive; each lane has its own buffers and at most one request in flight. The
// `stream` of these calls names a lane (0 .. streamCount * depth - 1): an implementation
// finds the stream's handle or file as lane / depth. At depth 1 a lane is its stream.
class TransferOperations {
public:
    // Issues one request on a lane: `length` bytes at `offset`, from the lane's write
    // buffer or into its read buffer.
    virtual RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) = 0;
    // Waits until every listed stream's request has completed. Returns only when none of
    // them is in flight any more; false when the wait itself failed.
    virtual bool WaitForTransfers(const uint32_t* streams, uint32_t count) = 0;
    // Waits until at least one listed stream's request has completed and names one such
    // stream in *completed. False when the wait itself failed; the listed requests are then
    // no longer in flight, as after WaitForTransfers.
    virtual bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) = 0;
    // Outcome of a stream's completed request: false when it failed; else the bytes moved.
    virtual bool TransferResult(uint32_t stream, uint32_t* bytesMoved) = 0;
    // A monotonic clock in nanoseconds for the latency of requests: read just before a
    // request is issued and when its completion is taken.
    virtual uint64_t Nanoseconds() = 0;
    // The stream's own write buffer. The engine stamps it (core/block_stamp.h) just before
    // it issues the stream's write, never while a request of the stream is in flight.
    virtual uint8_t* WriteBuffer(uint32_t stream) = 0;
    virtual const uint8_t* ReadBuffer(uint32_t stream) = 0;

protected:
    ~TransferOperations() = default;
};

// The settings of a test as the window left them before it sent Start.
struct TestSettings {
    TestMode mode;
    uint32_t startPercent;
    uint32_t blockSize;  // 0 = Auto
    int32_t blockSizeIndex;  // 0 = the window's choice was Auto: the size is tuned
    uint32_t autoBlockSize;  // the size an Auto test ended on last; 0 = none
    bool burst;
    uint32_t streamCount;
    uint32_t durationMs;  // the test ends by itself after this long; 0 = when stopped
    bool random;          // each request to a block drawn at random from the start position on
    uint64_t seed;        // of the random offsets
    bool untimed;         // no request is timed: only to measure what timing costs
    bool zeros;           // the write buffers hold zeros: nothing is stamped
    bool seedFixed;       // the seed was given: it is also the run id in the stamps
    // Before the test's own time, requests run as in the test for this long and are shown
    // but never counted; 0 = none. A check has none.
    uint32_t warmupMs;
    uint32_t depth;       // requests each stream keeps in flight, 1..MaxDepth; 0 counts as 1
    // A write test's read/write mix: each request reads with this chance in percent, else
    // writes. 0 = no mix, every request writes; ignored by every other mode.
    uint32_t mixReadPercent;
};

// What the worker publishes into the shared run state.
struct TestProgress {
    int64_t targetSize;
    uint32_t sectorSize;
    int64_t currentOffset;
    uint32_t errorCount;
    uint32_t blockSize;
    uint32_t autoBlockSize;
    uint64_t bytesCounted;  // moved by the passes counted so far
    ReadBackTally readBack;  // verify: the read-backs that differed; check: what it found
    CheckPhase checkPhase;   // None unless a check
    uint64_t checkBytesDone;   // of CheckBytesTotal: the fill and the read-back so far
    uint64_t checkBytesTotal;
    bool checkEndedByProbe;
    PositionRates sweep;     // complete once a sequential test has swept to the end
};

struct TargetOpening {
    bool opened;
    uint32_t systemError;  // when not opened
    int64_t targetSize;
    uint32_t sectorSize;
};

// A TakeCommand result that is not a command: the wait for one failed.
inline constexpr int32_t CommandWaitFailed = -1;

class WorkerOperations {
public:
    // The command the window handed over: waits for one when `wait`, else only looks
    // (WorkerCommandNone when none is waiting). Taking a command consumes it. A running
    // test looks after every request it takes, so looking must cost next to nothing.
    virtual int32_t TakeCommand(bool wait) = 0;
    // Releases the window, which waits for the worker to have taken its command.
    virtual void Acknowledge() = 0;

    virtual TestSettings LoadSettings() = 0;
    virtual void StoreProgress(const TestProgress& progress) = 0;
    // The latency of every request of the test so far; stored with the progress.
    virtual void StoreLatency(const LatencyHistogram& latency) = 0;
    // A read/write mix's figures by kind, stored with the latency; only a mix stores them,
    // so a front end that runs no mix has nothing to take.
    virtual void StoreKindFigures(const KindFigures& reads, const KindFigures& writes) {
        static_cast<void>(reads);
        static_cast<void>(writes);
    }

    // Opens the target with the access the mode needs and prepares it: locks and
    // dismounts a device that is to be written, duplicates the handle for every further
    // stream, and finds the target's size and sector size.
    virtual TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) = 0;
    // Closes every stream handle and every locked volume; harmless when none is open.
    virtual void CloseTarget() = 0;

    virtual uint32_t Now() = 0;  // 32-bit milliseconds, wraps; compared by signed difference
    virtual void PostRateSample(const RateSample& sample) = 0;
    virtual void PostBlockSizeChanged(uint32_t blockSize) = 0;
    virtual void PostTargetOpenFailed(uint32_t systemError) = 0;
    // A timed test has run its whole duration: its last sample is posted, its requests
    // have ended and its target is closed.
    virtual void PostTestFinished() = 0;

protected:
    ~WorkerOperations() = default;
};

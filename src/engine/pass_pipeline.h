// The passes of a test. A pass puts a request on every lane (and, for the write-and-
// read-back modes, a read-back of the same block after it) and counts as one: its bytes,
// or one error when any of its requests failed. A stream of depth D owns D consecutive
// lanes (engine_operations.h), so it keeps up to D requests in flight. Passes roll: a
// lane whose request has finished goes on with its request of the next pass while the
// others are still busy, so the queue does not drain at every pass. At most MaxOpenPasses
// passes are open at once, each lane has at most one request in flight, and passes are
// counted in their order. Portable.
#pragma once

#include <cstdint>

#include "core/lane_buffers.h"
#include "core/latency_histogram.h"
#include "core/position_rates.h"
#include "core/random_offsets.h"
#include "core/read_back_tally.h"
#include "core/run_tables.h"
#include "engine/busy_blocks.h"
#include "engine/check_plan.h"
#include "engine/engine_operations.h"
#include "engine/pass_plan.h"

// Of a lane (at depth 1, of its stream).
enum class StreamPhase : uint8_t {
    Idle,      // no request in flight
    Transfer,  // its read (read test) or write in flight
    ReadBack,  // the read-back of what it wrote in flight
};

// A pass some of whose requests have not finished yet.
struct OpenPass {
    PassPlan plan;
    int64_t start;
    int64_t after;        // where the pass after it starts
    uint32_t unfinished;  // requests (with their read-backs) not finished yet
    uint32_t bytes;       // moved by those that finished well
    uint32_t readBytes;   // of `bytes`, moved by a mix's reads
    bool failed;
    uint64_t sequence;    // in the stamps of its writes
};

// How far a lane may run ahead of the slowest: a disk that completes requests out of
// order would otherwise leave the streams that are ahead idle. Not wider: a timed test
// counts only whole passes, so what the streams ahead have moved when the time is up goes
// uncounted, and with 32 passes that was a tenth of a 4 s test of 16 MB x 16 streams.
inline constexpr uint32_t MaxOpenPasses = 4;

// Which passes are open and what each lane is doing. Its arrays hold every lane there can
// be: a run keeps it inside its TestRun, which lives on the heap or a main thread's stack.
struct PassPipeline {
    OpenPass passes[MaxOpenPasses];  // pass number n is passes[n % MaxOpenPasses]
    uint64_t oldest;                 // number of the oldest open pass
    uint32_t openCount;              // 0 .. MaxOpenPasses
    StreamPhase phase[MaxLanes];
    uint64_t streamPass[MaxLanes];  // the pass of its request, or when idle the next one it may join
    uint32_t written[MaxLanes];     // what its write moved, counted once the read-back ends well
    uint64_t issuedAt[MaxLanes];    // clock when its request in flight was issued, nanoseconds
    bool mixedRead[MaxLanes];       // a mix: its request of the pass reads instead of writing
    uint32_t waitFrom;              // the lane the next wait's list begins with: each comes first in turn
    PassPlan drawn;                   // random: the next pass, drawn and waiting for the blocks it touches
    bool drawnWaiting;
    // Random: the drawn pass's first blocks that were found free. Only a pass that opens
    // takes blocks, so they stay free while it waits, and each wait looks only further on:
    // with hundreds of lanes, every idle lane looking at every block was most of the work.
    uint32_t drawnFree;
    BusyBlocks busy;                  // random: the blocks of open passes whose lanes are not done with them
    // Verify: a read-back that ended well, compared once the lane's next request is in
    // flight; its lane has moved on, its part of the pass is not finished yet.
    bool comparePending;
    uint32_t compareStream;
    uint64_t comparePass;
    uint32_t compareBytes;  // what its write moved
};

// The rate of the test's first sweep from its start position to the end of the target,
// for a sequential test: what its counted passes moved, and where, slot by slot.
struct SweepTrack {
    bool active;         // still on its first sweep
    bool reachedEnd;     // in this slot
    int64_t from;        // where the sweep stood when the slot (or, timed, the stretch) began
    int64_t to;          // where its counted passes have reached
    uint64_t slotBytes;  // moved by the sweep's passes in this slot (or stretch)
    // A timed test shares its sweep out by the requests' own clock, a stretch of about one
    // zone at a time: a slot of a fast drive covers a fifth of a small target, which would
    // smear a drop over that much of it.
    bool clocked;            // the sweep's first request was issued on the clock
    uint64_t stretchStartNs;  // the clock where the current stretch began
    uint64_t lastDoneNs;      // the clock at the latest completion taken
    PositionRates rates;
};

// The part of a running test that passes and slots change.
struct TestRun {
    TestMode mode;
    uint32_t streamCount;
    uint32_t depth;  // requests each stream keeps in flight; 0 counts as 1
    uint32_t blockSize;
    uint32_t autoBlockSize;
    bool burst;
    bool random;
    bool untimed;  // requests are counted but not timed
    bool tuned;    // the window's choice was Auto
    int64_t targetSize;
    uint32_t sectorSize;
    int64_t currentOffset;  // where the pass after the last counted one starts
    uint32_t errorCount;
    uint32_t deadline;       // clock value at which the current slot ends
    uint32_t slotsLeft;      // slots a timed test still runs; 0 = until stopped
    uint32_t warmupSlotsLeft;  // slots of the warm-up still to run before the test's own
    uint32_t slotKilobytes;  // moved in the current slot, 1 KB = 1,024 bytes
    uint64_t bytesCounted;   // moved by every pass counted since the test began
    uint32_t slotRequests;   // requests that completed well in the current slot
    RandomOffsets offsets;   // random: where the blocks are drawn from
    LatencyHistogram latency;  // of every request that completed well, issue to completion
    uint32_t mixReadPercent;   // a write test's mix: the chance of a read; 0 = every request writes
    KindFigures reads;         // a mix: its reads' share of bytesCounted, requests and latency
    KindFigures writes;
    bool stamped;              // every write carries block stamps (not a zeros test)
    uint64_t runId;            // in the stamps: drawn per test, or the seed that was given
    uint64_t passSerial;       // the sequence number of the pass opened last
    bool stopAtEnd;            // a sweep that ends at the end of the target instead of wrapping
    ReadBackTally verifyFindings;  // verify: the read-backs that differed
    SweepTrack sweep;
    CheckRun check;            // a whole-target check's phases and findings
    PassPipeline pipeline;
};

// The lanes of the run: its streams times its depth, at most MaxLanes.
uint32_t LaneCount(const TestRun& run);

// The verify of a zeros test: the read-back equals what was written.
bool ReadBackMatches(const uint8_t* readBack, const uint8_t* written, uint32_t length);

// Starts a request on every lane that is free to take one, then waits for one request
// to complete and takes its outcome. Each pass whose requests have all finished is counted
// then, oldest first: whole kilobytes of the bytes it moved into slotKilobytes (and the
// bytes into bytesCounted), or, when a
// request failed, moved fewer bytes than it asked for, was not issued, a read-back
// differed or a wait failed, one error and no bytes. Unless in burst or random,
// currentOffset moves on past every counted pass, failed or not. Every request that
// completes well counts in slotRequests and its latency in `latency`.
// A read-back starts only once its own write has completed, and is compared only once it
// has completed itself: in verify, after the next wait, so that the lane's next write is
// at the disk while the worker compares (and before anything is read into its buffer). A new pass opens beside an open one only when the two touch
// different bytes or are the very same blocks (burst), so that no lane writes over
// another's block before it has been read back. A random pass is drawn once and waits, as
// drawn, until no lane is still busy with any of its blocks, so that the seed alone
// decides the blocks. In a stamped test each write buffer is stamped (core/block_stamp.h)
// just before its write is issued, with the number of its pass; verify then checks the
// stamps and the pattern, and keeps the first bad read-back in verifyFindings. In a
// check's read-back every block is judged into check.fill, a failed read as read errors.
// With stopAtEnd no pass opens past the end of the target.
// In a mix, each request of a write test reads instead with the run's chance, drawn from
// the run id, the pass and the lane (core/mix_draw.h); a read goes into the lane's read
// buffer and is compared with nothing. Its bytes, requests and latency count in the
// run's figures as a write's do, and in `reads` as well (a write's in `writes`).
void AdvancePasses(TransferOperations& transfers, TestRun& run);

// Waits for every request still in flight and closes the open passes without counting
// them; the next AdvancePasses starts afresh at currentOffset. A test that ends does this
// before its target is closed.
void DrainPasses(TransferOperations& transfers, TestRun& run);

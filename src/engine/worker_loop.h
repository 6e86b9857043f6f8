// The test worker's rules: the command loop, the start of a test, and the 500 ms slots
// that run passes and report. Portable; the platform comes in through the operations.
#pragma once

#include <cstdint>

#include "engine/auto_tuner.h"
#include "engine/engine_operations.h"
#include "engine/pass_pipeline.h"

struct WorkerState {
    bool running;
    TestRun run;
    AutoTuner tuner;  // its row is kept from one test to the next
};

// Prepares a test from the window's settings; false when the target did not open, which
// the window is told of. An Auto size is resolved (and reported) here. The stamps' run id
// is the seed when one was given, else drawn from the worker's clock. A check keeps one
// block size (an Auto check writes DefaultAutoBlockSize or the size tuned last) and has
// no duration.
bool StartTest(WorkerOperations& worker, WorkerState& state);

// Runs passes until the slot's deadline, reports the slot, and lets the tuner move the
// block size of an Auto test. A pass counts in the slot in which its last request ends;
// requests of the passes still open stay in flight into the next slot. The next deadline
// is counted from the old one, so a pass that overran by whole slots is followed by empty
// samples that keep pace with the clock. After every request it takes before the
// deadline, it looks for a command: one that is waiting cuts the slot short, and is
// returned once the cut slot is reported with the time it ran (at least 1 ms);
// WorkerCommandNone when the slot ran to its end. A check that is through ends its slot
// at once, reported over its own time too. The first sweep of a sequential test (a
// check's fill) is kept per position (TestProgress::sweep).
// The slots of a warm-up run and tune as the test's do, and their samples are marked as
// warm-up. When the last of them ends, or a command cuts one short, the bytes counted, the
// latencies and the sweep are dropped: the test's figures hold none of the warm-up. Its
// errors (and a verify's findings) are kept.
int32_t RunSlot(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state);

// The slots a test of `durationMs` runs: whole slots, the last one cut by nothing.
uint32_t SlotsForDuration(uint32_t durationMs);

// The worker thread's loop: takes each command and acknowledges it before acting on it;
// while a test runs, a command is taken within one request. A timed test ends by itself
// after its last slot, its duration counted after the warm-up, and tells the window, as a check does once it is through. A test ends (its duration, Stop, Quit, a new
// Start, a failed wait) only after every request in flight has ended. Returns 0 after
// Quit, 1 when waiting for a command failed.
int RunWorker(WorkerOperations& worker, TransferOperations& transfers, WorkerState& state);

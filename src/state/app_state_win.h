// The program's one shared run state. Each field has one writer at a time; the
// hand-over events order the window thread's writes before the worker's reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/latency_histogram.h"
#include "core/position_rates.h"
#include "core/read_back_tally.h"
#include "core/run_tables.h"
#include "engine/check_plan.h"
#include "engine/io_slot_win.h"
#include "engine/opened_target.h"
#include "state/worker_handover.h"

// One target the drive scan found.
struct DriveEntry {
    wchar_t path[256];
    wchar_t label[256];
    int64_t sizeBytes;
};

struct AppState {
    // Handles
    HINSTANCE moduleInstance;
    HWND mainWindow;

    // Test settings: written by the window while no test runs.
    wchar_t targetPath[256];  // holds every path the drive list can hold, never cut
    uint32_t modeIndex;
    uint32_t startPercent;
    uint32_t blockSize;  // bytes; 0 = Auto until the worker resolves it
    int32_t blockSizeIndex;
    uint32_t autoBlockSize;
    bool burst;
    bool random;     // each request to a block drawn at random
    uint64_t seed;   // of a random test's offsets
    bool seedFixed;  // the command line chose the seed: every test uses it
    bool writeZeros;
    uint32_t streamCount;
    int32_t duration;  // milliseconds; 0 = until stopped
    JudgedTarget agreedTarget;  // what the window agreed a write test may destroy; the worker writes nothing else

    // Command-line requests, consumed once by the window after the first scan.
    uint32_t commandLineMode;
    bool exitAfterTest;
    bool noConfirm;
    bool logRequested;
    wchar_t commandLineDrive[64];
    wchar_t commandLineFile[256];
    int32_t commandLineFileEntry;  // driveList index of the entry the file's own probe added; -1 none
    bool consoleAllocated;
    int32_t exitCode;  // the process's exit code: not 0 when an unattended run failed

    // Worker hand-over
    volatile int32_t command;
    HANDLE commandEvent;
    volatile LONG commandPosted;  // set after commandEvent: the worker's cheap look in mid-test
    HANDLE ackEvent;
    bool stopDraining;    // Stop was taken and the worker's last messages are being handled
    int32_t testRunning;  // changed only by the hand-over (app/worker_handover_win.h)
    HANDLE workerThread;  // kept so that the window sees the worker's end
    WorkerLink workerLink;

    // Test progress, written by the worker.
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
    uint32_t checkSweepSlots;  // slots of the fill and read-back the window has shown (window thread)

    // The test's own figures as the window received them (window thread only), for its
    // summary and its JSON report.
    std::vector<uint32_t> testSlotKilobytes;
    std::vector<uint32_t> testSlotRequests;
    std::vector<uint32_t> testSlotMilliseconds;  // 500 each, the slot a stop cut short less
    std::vector<uint32_t> testBlockSizes;
    bool testStoppedByUser;  // the last test was ended by the user, not by its time
    wchar_t jsonPath[260];  // empty: no JSON report

    // Streams and lists
    IoSlot slots[MaxStreams];
    bool writeBuffersHoldZeros;  // what the write buffers were last filled with
    std::vector<HANDLE> lockedVolumes;
    std::vector<DriveEntry> driveList;

    // Graph history (window thread only)
    uint32_t* graphSamples;
    uint32_t graphCapacity;
    int32_t graphWriteIndex;
    uint32_t graphSampleCount;
    uint32_t testSampleCount;

    // Main window
    HWND blockSizeCombo;
    uint32_t unitBase;
    uint32_t unitBits;
    int32_t remainingMs;

    // Crash reporting
    bool crashCaptureActive;
};

extern AppState appState;

// The run settings and what the window keeps of a test; the worker reads the settings
// after the hand-over's events. The drive list, the graph history, the worker's progress
// and the hand-over itself are objects of their own beside it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "core/run_tables.h"
#include "engine/io_slot_win.h"
#include "engine/opened_target.h"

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
    uint32_t depth;  // requests each stream keeps in flight; 0 counts as 1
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
    // The command line's standard suite (/suite, /readonly), started as its test is; each
    // cell's warm-up (/warmup, else the suite's own) and the earlier report to compare with.
    bool commandLineSuite;
    bool suiteReadOnly;
    uint32_t suiteWarmupSeconds;
    wchar_t comparePath[260];
    bool consoleAllocated;
    int32_t exitCode;  // the process's exit code: not 0 when an unattended run failed

    // Run control
    bool stopDraining;  // Stop was taken and the worker's last messages are being handled
    uint32_t checkSweepSlots;  // slots of a check's fill and read-back the window has shown

    // The test's own figures as the window received them (window thread only), for its
    // summary and its JSON report.
    std::vector<uint32_t> testSlotKilobytes;
    std::vector<uint32_t> testSlotRequests;
    std::vector<uint32_t> testSlotMilliseconds;  // 500 each, the slot a stop cut short less
    std::vector<uint32_t> testBlockSizes;
    bool testStoppedByUser;  // the last test was ended by the user, not by its time
    wchar_t jsonPath[260];  // empty: no JSON report
    uint32_t warmupSeconds;  // the command line's /warmup, before the time of every test but a check
    uint32_t mixReadPercent;  // the command line's /mix: a write test's percent of reads; 0 = none
    int32_t warmupLeftMs;    // of the running test's warm-up, for the countdown (window thread)
    uint32_t testWarmupSlots;     // slots of the warm-up the window received: kept in no figure
    uint64_t testWarmupMilliseconds;

    // Streams and lists: stream s of depth D owns lanes s * D .. s * D + D - 1.
    IoSlot slots[MaxLanes];
    uint32_t laneCount;        // lanes with an event and buffers
    uint32_t laneBufferBytes;  // the size of each of their buffers
    HANDLE completionPort;     // a queued test's, while its target is open; else null
    bool writeBuffersHoldZeros;  // what the write buffers were last filled with
    std::vector<HANDLE> lockedVolumes;

    // Main window
    HWND blockSizeCombo;
    uint32_t unitBase;
    uint32_t unitBits;
    bool unitIops;  // the readouts show requests per second instead of a rate
    int32_t remainingMs;

    // Crash reporting
    bool crashCaptureActive;
};

extern AppState appState;

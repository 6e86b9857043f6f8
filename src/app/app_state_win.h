// The program's one shared run state. Each field has one writer at a time; the
// hand-over events order the window thread's writes before the worker's reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/run_tables.h"
#include "app/worker_handover.h"
#include "engine/opened_target.h"
#include "log/result_log.h"

// One stream of a test.
struct IoSlot {
    HANDLE handle;          // INVALID_HANDLE_VALUE when closed
    HANDLE event;           // manual-reset completion event of the current request
    OVERLAPPED overlapped;  // offset of the current request; hEvent = event
    uint8_t* writeBuffer;   // IoBufferSize bytes, page-aligned
    uint8_t* readBuffer;    // IoBufferSize bytes, page-aligned
};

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
    bool writeZeros;
    uint32_t streamCount;
    int32_t duration;  // milliseconds; 0 = until stopped
    wchar_t logPath[260];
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

    // Drive scan
    HANDLE scanThread;
    HWND waitWindow;

    // Main window
    HWND blockSizeCombo;
    uint32_t unitBase;
    uint32_t unitBits;
    int32_t remainingMs;

    // Result log: logLock guards the pending text; it exists while logging is on.
    HANDLE logLock;
    int32_t logPendingBytes;
    uint8_t logPending[LogPendingCapacity];  // UTF-8 lines not yet written, in order
    LogFlushState logFlush;                  // what the flushes met: a held file, a failure to tell

    // Crash reporting
    bool crashCaptureActive;
};

extern AppState appState;

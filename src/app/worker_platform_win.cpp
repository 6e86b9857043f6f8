#include "app/worker_platform_win.h"

#include <windows.h>
#include <mmsystem.h>
#include <winioctl.h>

#include <cstdlib>

#include "core/lane_buffers.h"
#include "engine/device_control_win.h"
#include "engine/handle_report_win.h"
#include "engine/opened_target.h"
#include "engine/stream_transfers_win.h"
#include "engine/target_access_win.h"
#include "engine/target_path.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "state/latency_hand_over_win.h"
#include "state/window_messages.h"
#include "state/worker_progress.h"
#include "win32/utf16_win.h"

namespace {

constexpr int32_t TargetOpenTimeoutMs = 10000;

// A write test with a mix reads too.
DWORD AccessFor(TestMode mode) {
    switch (mode) {
        case Read: return GENERIC_READ;
        case Write: return appState.mixReadPercent != 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        default: return GENERIC_READ | GENERIC_WRITE;
    }
}

// A device about to be written is taken away from its file systems first; failures are
// ignored and the test runs on the target as it is.
void LockForWriting(HANDLE target, const TargetPathInfo& path) {
    if (path.isPhysicalDisk) LockDiskVolumes(path.diskNumber, appState.lockedVolumes);
    if (ControlDevice(target, FSCTL_LOCK_VOLUME, nullptr, 0)) ControlDevice(target, FSCTL_DISMOUNT_VOLUME, nullptr, 0);
}

}  // namespace

int32_t WorkerPlatform::TakeCommand(bool wait) {
    // A running test looks after every request: a flag costs nothing, a wait a system call.
    if (!wait && InterlockedExchange(&handOver.commandPosted, 0) == 0) return WorkerCommandNone;
    switch (WaitForSingleObject(handOver.commandEvent, wait ? INFINITE : 0)) {
        case WAIT_OBJECT_0: return handOver.command;
        case WAIT_TIMEOUT: return WorkerCommandNone;
        default: return CommandWaitFailed;
    }
}

void WorkerPlatform::Acknowledge() { SetEvent(handOver.ackEvent); }

TestSettings WorkerPlatform::LoadSettings() {
    TestSettings settings{};
    // An unknown row must never turn into a write: it reads.
    settings.mode = appState.modeIndex < AllModeChoiceCount ? modeChoices[appState.modeIndex].mode : Read;
    settings.startPercent = appState.startPercent;
    settings.blockSize = appState.blockSize;
    settings.blockSizeIndex = appState.blockSizeIndex;
    settings.autoBlockSize = appState.autoBlockSize;
    settings.burst = appState.burst;
    settings.streamCount = appState.streamCount;
    settings.depth = RunDepth(appState.depth);
    settings.durationMs = appState.duration > 0 ? static_cast<uint32_t>(appState.duration) : 0;
    settings.random = appState.random;
    settings.seed = appState.seed;
    settings.zeros = appState.writeBuffersHoldZeros;
    settings.seedFixed = appState.seedFixed;
    settings.warmupMs = appState.warmupSeconds * 1000;
    settings.mixReadPercent = appState.mixReadPercent;
    return settings;
}

void WorkerPlatform::StoreProgress(const TestProgress& progress) {
    workerProgress.targetSize = progress.targetSize;
    workerProgress.sectorSize = progress.sectorSize;
    workerProgress.currentOffset = progress.currentOffset;
    workerProgress.errorCount = progress.errorCount;
    appState.blockSize = progress.blockSize;
    appState.autoBlockSize = progress.autoBlockSize;
    workerProgress.bytesCounted = progress.bytesCounted;
    workerProgress.readBack = progress.readBack;
    workerProgress.sweep = progress.sweep;
    workerProgress.checkPhase = progress.checkPhase;
    workerProgress.checkBytesDone = progress.checkBytesDone;
    workerProgress.checkBytesTotal = progress.checkBytesTotal;
    workerProgress.checkEndedByProbe = progress.checkEndedByProbe;
}

void WorkerPlatform::StoreLatency(const LatencyHistogram& latency) {
    // The window copies it while the test runs.
    HandOverLatency(latency);
    workerProgress.kindFigures = false;
}

void WorkerPlatform::StoreKindFigures(const KindFigures& reads, const KindFigures& writes) {
    workerProgress.reads = reads;
    workerProgress.writes = writes;
    workerProgress.kindFigures = true;
}

TargetOpening WorkerPlatform::OpenTarget(TestMode mode, uint32_t streamCount) {
    TargetOpening opening{};
    const uint32_t depth = RunDepth(appState.depth);
    // Overlapped, so that the streams' requests are in flight together; the duplicates
    // share the open target and with it the overlapped mode.
    HANDLE target = OpenWithRetry(appState.targetPath, AccessFor(mode), TargetShareMode, OPEN_EXISTING,
                                  TargetOpenFlags | FILE_FLAG_OVERLAPPED, TargetOpenTimeoutMs);
    if (target == INVALID_HANDLE_VALUE) {
        opening.systemError = GetLastError();
        return opening;
    }
    appState.slots[0].handle = target;
    if (mode != Read) {
        // Only what the window agreed to destroy is written: a name that reads as a file may
        // lead to a disk, and a link may have been changed since the questions were answered.
        const JudgedTarget opened = JudgeOpenTarget(target, appState.targetPath);
        if (!SameJudgedTarget(appState.agreedTarget, opened)) {
            CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes, depth);
            opening.systemError = TargetNotAsAgreedError;
            return opening;
        }
        if (opened.path.isDevice) LockForWriting(target, opened.path);
    }
    for (uint32_t i = 1; i < streamCount && i < MaxStreams; ++i) {
        HANDLE& duplicate = appState.slots[i * depth].handle;
        if (!DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &duplicate, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            duplicate = INVALID_HANDLE_VALUE;  // its requests fail and count as errors
        }
    }
    // Lane k of a stream sends its requests to the stream's handle.
    for (uint32_t lane = 0; lane < streamCount * depth && lane < MaxLanes; ++lane) {
        appState.slots[lane].handle = appState.slots[lane / depth * depth].handle;
    }
    opening.targetSize = QueryTargetSize(target, appState.targetPath);
    opening.sectorSize = QuerySectorSize(target, appState.targetPath);
    // A queued test waits on more requests than one wait takes events: its completions
    // come through a port. Tied after the queries, whose own requests would queue packets.
    if (depth > 1) {
        appState.completionPort = CreateLanePort(appState.slots, streamCount, depth);
        if (!appState.completionPort) {
            const DWORD error = GetLastError();
            opening.systemError = error != 0 ? error : ERROR_INVALID_HANDLE;
            CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes, depth);
            return opening;
        }
    }
    opening.opened = true;
    return opening;
}

void WorkerPlatform::CloseTarget() {
    CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes, RunDepth(appState.depth));
    if (appState.completionPort) CloseHandle(appState.completionPort);
    appState.completionPort = nullptr;
}

uint32_t WorkerPlatform::Now() { return timeGetTime(); }

void WorkerPlatform::PostRateSample(const RateSample& sample) {
    auto* record = static_cast<RateSample*>(malloc(sizeof(RateSample)));
    if (!record) return;
    *record = sample;
    // The window frees the record; one that never arrives is freed here.
    if (!PostMessageW(appState.mainWindow, WM_RATE_SAMPLE, 0, reinterpret_cast<LPARAM>(record))) free(record);
}

void WorkerPlatform::PostBlockSizeChanged(uint32_t blockSize) {
    PostMessageW(appState.mainWindow, WM_BLOCK_SIZE_CHANGED, 0, static_cast<LPARAM>(blockSize));
}

void WorkerPlatform::PostTargetOpenFailed(uint32_t systemError) {
    PostMessageW(appState.mainWindow, WM_TARGET_OPEN_FAILED, 0, static_cast<LPARAM>(systemError));
}

void WorkerPlatform::PostTestFinished() { PostMessageW(appState.mainWindow, WM_TEST_FINISHED, 0, 0); }

/*
 * Takes a snapshot of a finished test from appState and workerProgress and turns it into a
 * RunReport, and separately appends ready JSON text to a file. Both sources are shared state that
 * the next test overwrites, so the snapshot has to be taken before anything sets up another run.
 * In a suite that means before EndCellOfSuite, which moves on to the next cell's name and
 * settings.
 */
#include "ui/run_report_win.h"

#include "core/lane_buffers.h"
#include "core/rate_ring.h"
#include "core/utf8.h"
#include "engine/pass_plan.h"
#include "state/app_state_win.h"
#include "state/worker_progress.h"
#include "ui/suite_control_win.h"
#include "win32/utf16_win.h"
#include "win32/owned_handle_win.h"

RunReport WindowRunReport() {
    RunReport report{};
    report.program = "velmora";
    report.target = Utf8FromUtf16(AsPortable(appState.targetPath));
    report.suiteCell = RunningSuiteCellName();
    report.mode = RunReportModeWord(modeChoices[appState.modeIndex < AllModeChoiceCount ? appState.modeIndex : 0].mode);
    // Row 0 and a negative index both count as no fixed size, which the report shows as block size
    // 0.
    const bool fixedSize = appState.blockSizeIndex > 0 && static_cast<uint32_t>(appState.blockSizeIndex) < BlockSizeChoiceCount;
    report.blockSize = fixedSize ? blockSizeChoices[appState.blockSizeIndex].bytes : 0;
    // A target smaller than one block was moved in requests of less: that is what they were.
    const uint32_t longest = LongestRequest(report.blockSize, workerProgress.targetSize);
    // With a block of 1048576 bytes and a longest request of 262144, the report gives 1048576 as
    // requestedBlockSize and 262144 as blockSize. When the two agree, requestedBlockSize keeps its
    // default.
    if (report.blockSize != 0 && longest != 0 && longest != report.blockSize) {
        report.requestedBlockSize = report.blockSize;
        report.blockSize = longest;
    }
    report.streams = appState.streamCount;
    report.depth = RunDepth(appState.depth);
    // A check runs until its read-back is through, whatever the duration field holds.
    const bool timed = appState.duration > 0 && report.mode != std::string("check");
    // The duration is in milliseconds and the division drops the remainder: 90500 becomes 90.
    report.timeSeconds = timed ? static_cast<uint32_t>(appState.duration / 1000) : 0;
    report.warmupSeconds = report.mode == std::string("check") ? 0 : appState.warmupSeconds;
    report.stoppedInWarmup = appState.testStoppedByUser && appState.testWarmupSlots != 0 &&
                              appState.testSlotKilobytes.empty();
    report.offsetPercent = appState.startPercent;
    report.burst = appState.burst;
    report.random = appState.random;
    report.seed = appState.seed;
    report.zeros = appState.writeZeros;
    report.slotKilobytes = appState.testSlotKilobytes;
    report.slotRequests = appState.testSlotRequests;
    report.slotMilliseconds = appState.testSlotMilliseconds;
    report.bytesMoved = workerProgress.bytesCounted;
    report.averageBytesPerSecond = AverageBytesPerSecond(report.slotKilobytes, report.slotMilliseconds);
    report.errors = workerProgress.errorCount;
    report.stoppedByUser = appState.testStoppedByUser;
    report.blockSizes = appState.testBlockSizes;
    report.latency = workerProgress.latency;
    report.readBack = workerProgress.readBack;
    report.sweep = workerProgress.sweep;
    report.checkSpan = workerProgress.checkBytesTotal / 2;
    report.probeOnly = workerProgress.checkEndedByProbe;
    // The window may have switched the test away from write: only a write test mixes.
    if (report.mode == std::string("write")) report.mixReadPercent = appState.mixReadPercent;
    report.kindFigures = workerProgress.kindFigures;
    report.reads = workerProgress.reads;
    report.writes = workerProgress.writes;
    return report;
}

uint32_t AppendRunReport(const wchar_t* path, const std::string& json) {
    // Append access without general write access puts the bytes at the end of the file, whatever
    // it holds. Readers may share the file, but a second writer is refused while this handle is
    // open.
    const OwnedHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return GetLastError();
    DWORD written = 0;
    // The bytes go out exactly as given, so the caller's text must already end its own line.
    const auto size = static_cast<DWORD>(json.size());
    uint32_t error = 0;
    if (!WriteFile(file.get(), json.data(), size, &written, nullptr)) {
        error = GetLastError();
    } else if (written != size) {
        // WriteFile can succeed with fewer bytes than asked and sets no error then, so a short
        // write is given a code here.
        error = ERROR_DISK_FULL;
    }
    return error;
}

#include "ui/suite_sequence.h"

TestSettings SuiteCellTestSettings(const SuiteCell& cell, uint32_t seconds, uint32_t warmupSeconds) {
    TestSettings settings{};
    settings.mode = cell.mode;
    settings.startPercent = 0;
    settings.blockSize = cell.blockSize;
    // A fixed size: the tuner never runs in a cell, so every drive is measured at the same size.
    const int32_t row = FindBlockSizeRow(cell.blockSize);
    settings.blockSizeIndex = row > 0 ? row : 0;
    settings.burst = false;
    settings.streamCount = cell.streams;
    settings.depth = cell.depth;
    settings.durationMs = seconds * 1000;
    settings.random = cell.random;
    settings.zeros = false;
    settings.warmupMs = warmupSeconds * 1000;
    settings.mixReadPercent = cell.mode == Write ? cell.mixReadPercent : 0;
    return settings;
}

size_t EndSuiteCell(SuiteReport* report, size_t index, CellEnd end, const RunReport& run) {
    const size_t count = report->cells.size();
    if (index >= count) return count;
    SuiteCellResult& result = report->cells[index];
    if (end == CellEnd::Failed) {
        // No figures: what ran before the failure is no measurement of the cell.
        const SuiteCell cell = result.cell;
        result = SuiteCellResult{};
        result.cell = cell;
        result.ran = true;  // it was tried, unlike the cells after it
        result.failed = true;
        return count;
    }
    result = SuiteCellResultFromRun(result.cell, run);
    if (end == CellEnd::StoppedByUser) {
        result.stoppedByUser = true;
        return count;
    }
    return index + 1;
}

uint32_t SuiteSecondsFromDuration(int32_t durationMs) {
    if (durationMs <= 0) return SuiteDefaultSeconds;
    const auto seconds = static_cast<uint32_t>(durationMs / 1000);
    return seconds == 0 ? 1 : seconds;
}

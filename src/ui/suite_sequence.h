// The standard suite in the window: what each cell's test is given, and which cell runs
// after one has ended. Portable: the window's glue copies the settings into its run state
// and hands them to the worker as any test's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/suite_cells.h"
#include "engine/engine_operations.h"
#include "log/run_json.h"
#include "log/suite_report.h"

// How a cell's test ended.
enum class CellEnd : uint8_t {
    Finished,       // its time was up
    StoppedByUser,  // the user's Stop, or the window closing
    Failed,         // its target could not be opened, its buffers could not be had, or the engine gave out
};

// The test a cell runs: the cell's mode, access, block size and depth on one stream, from
// 0 %, never burst nor zeros, for `seconds` after a warm-up of `warmupSeconds`. A random
// cell's seed is the caller's (a fresh one for each test).
TestSettings SuiteCellTestSettings(const SuiteCell& cell, uint32_t seconds, uint32_t warmupSeconds);

// Notes the end of cell `index` in `report` (a finished or stopped cell with its figures
// from `run`, the report its test wrote; a failed one as failed) and returns the cell to
// run next: the following one after a finished cell, else report->cells.size(), the end
// of the suite. A stop or a failure ends the suite; the cells after it stay "not run".
size_t EndSuiteCell(SuiteReport* report, size_t index, CellEnd end, const RunReport& run);

// Seconds per cell from the duration the window was given (milliseconds, 0 when none):
// whole seconds, at least 1; none given is the suite's default.
uint32_t SuiteSecondsFromDuration(int32_t durationMs);

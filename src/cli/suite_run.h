// velmora-cli's suite, the parts that need no system: each cell's options as a test of its
// own, the line that names a cell before its slots, and its run report. Portable.
#pragma once

#include <cstddef>
#include <string>

#include "cli/cli_options.h"
#include "cli/cli_worker.h"
#include "core/suite_cells.h"
#include "log/run_json.h"

// The options of one cell's test: the suite's target, seconds, warm-up, log and JSON, and
// the cell's mode, block, streams, depth, access and mix. It writes only with the suite's
// --destroy-data. A random cell's seed is left to the run to choose.
CliOptions SuiteCellOptions(const CliOptions& suite, const SuiteCell& cell);

// "cell 3 of 9: seq 1M 1x1 read", before the cell's slot lines.
std::string SuiteCellLine(size_t index, size_t count, const SuiteCell& cell);

// The cell's run report: the test's, naming its cell.
RunReport SuiteCellRunReport(const CliOptions& cellOptions, const SuiteCell& cell, const CliRunRecord& record);

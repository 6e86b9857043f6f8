// The standard suite's results: one record per cell, the table people read (console, log,
// the window's results), the summary JSON beside the cells' run reports, and an earlier
// summary read back to compare with. The same for both front ends. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/suite_cells.h"
#include "log/run_json.h"

// What the system tells of the drive that holds the target; empty or 0 is "not told".
struct DriveIdentity {
    std::string model;      // UTF-8, e.g. vendor and product
    std::string bus;        // "NVMe", "SATA", "USB", "SCSI", "virtio", "loop", ...
    uint64_t sizeBytes = 0; // of the drive (the whole disk) that holds the target
};

struct SuiteCellResult {
    SuiteCell cell;
    bool ran = false;            // false: not run (the suite was stopped or failed before it)
    bool failed = false;         // its target could not be opened, or the engine gave out: no figures
    bool stoppedByUser = false;  // its figures are those of a cell cut short
    int64_t averageBytesPerSecond = 0;
    uint64_t iops = 0;
    uint64_t p50Ns = 0, p99Ns = 0;  // 0 when no request completed
    uint32_t errors = 0;
};

struct SuiteReport {
    std::string program;    // "velmora" or "velmora-cli"
    std::string target;     // UTF-8, as given
    std::string startedAt;  // local time as the log writes it; may be empty
    DriveIdentity drive;
    uint32_t seconds = SuiteDefaultSeconds;
    uint32_t warmupSeconds = SuiteDefaultWarmupSeconds;
    bool readOnly = false;
    std::vector<SuiteCellResult> cells;  // in StandardSuiteCells(readOnly) order
};

// A report with every cell of StandardSuiteCells(readOnly) not run yet.
SuiteReport StartSuiteReport(std::string program, std::string target, bool readOnly);

// The figures of one cell that ran, from the run report its test wrote.
SuiteCellResult SuiteCellResultFromRun(const SuiteCell& cell, const RunReport& run);

// "model X, bus Y, size 931.5 GB (1000204886016 bytes)", each part "not told" when it was
// not; "not told" alone when nothing was.
std::u16string DriveIdentityText(const DriveIdentity& drive);

// The table as lines without line ends, figures in ASCII so that any console shows them:
// a header (the target, the drive, the settings), then a row per cell with its rate per
// second, IOPS, p50, p99 and errors, or "not run", "failed", "stopped". With `earlier`,
// the header names the earlier report too, and each row adds the earlier rate and IOPS and
// the change of each in percent (cells matched by name). Columns line up in every row.
std::vector<std::u16string> SuiteTableLines(const SuiteReport& now, const SuiteReport* earlier);

// The summary as one JSON object on one line, ending in a line feed; "kind" is "suite".
// Values not told (the drive's, a latency of a cell with no request) are null.
std::string SuiteSummaryJson(const SuiteReport& report);

// The last suite summary (the last object whose "kind" is "suite") in `text`, a file of
// JSON lines as --json and /json write them. Every line must be JSON. False, with one line
// saying why, when a line is not JSON, there is no summary, or the last one lacks a field
// or holds a wrong value.
bool ReadSuiteReport(std::string_view text, SuiteReport* report, std::string* error);

// ExitTestClean when every cell that ran ran without errors (a stop by the user is no
// error), ExitTestHadErrors when one had errors or failed, ExitCannotRun when none ran.
int SuiteExitCode(const SuiteReport& report);

/*
 * Gives each suite cell test options of its own, from the suite's shared settings and the cell's
 * shape, and labels its output line and run report.
 */
#include "cli/suite_run.h"

#include "cli/cli_report.h"

CliOptions SuiteCellOptions(const CliOptions& suite, const SuiteCell& cell) {
    CliOptions options;
    options.mode = cell.mode;
    options.modeWord = RunReportModeWord(cell.mode);
    options.target = suite.target;
    options.blockSize = cell.blockSize;
    options.blockSizeIndex = FindBlockSizeRow(cell.blockSize);
    options.streamCount = cell.streams;
    options.depth = cell.depth;
    options.seconds = suite.seconds;
    options.timeGiven = true;
    options.warmupSeconds = suite.warmupSeconds;
    options.mixReadPercent = cell.mixReadPercent;
    // A read share of 0 means no mix.
    options.mixGiven = cell.mixReadPercent != 0;
    options.random = cell.random;
    options.logPath = suite.logPath;
    options.json = suite.json;
    // Read-only wins over --destroy-data: without this consent OpenCliTarget refuses a write cell.
    options.destroyData = suite.destroyData && !suite.readOnly;
    return options;
}

std::string SuiteCellLine(size_t index, size_t count, const SuiteCell& cell) {
    // `index` counts from 0: index 2 prints as cell 3.
    return "cell " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + cell.name;
}

RunReport SuiteCellRunReport(const CliOptions& cellOptions, const SuiteCell& cell, const CliRunRecord& record) {
    RunReport report = CliRunReport(cellOptions, record);
    // The options built above don't carry the cell's name, so it is added here.
    report.suiteCell = cell.name;
    return report;
}

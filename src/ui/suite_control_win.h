// The standard suite run from the main window: its cells one after another, each started
// and stopped as any test (its start and stop lines, its JSON report, the graph), with
// the settings of the cell, and the window's own settings given back at the end. The
// run control decides when a cell starts and what the end shows; this keeps the suite.
// Everything runs on the window thread.
#pragma once

#include <windows.h>

#include <string>

#include "log/run_json.h"
#include "log/suite_report.h"
#include "ui/suite_sequence.h"

// Between the start of a suite's first cell and the end of its last.
bool SuiteRunning();

// The running cell's name, for its JSON report; empty while no suite runs.
std::string RunningSuiteCellName();

// Takes the window's settings (the target, the log, the duration as seconds per cell) for
// a suite of the read cells only (`readOnly`) or all, reads the /compare report if one was
// given, and sets up the first cell for StartTest. Empty, or why the suite cannot start
// (nothing was changed then).
std::wstring BeginSuite(bool readOnly);

// A cell's test has ended and written its lines and report (`run`): the next cell's
// settings are set for StartTest and true is returned; or the suite is over (false), the
// window's settings are back and FinishedSuite() holds its results.
bool EndCellOfSuite(CellEnd end, const RunReport& run);

// A suite that cannot go on (its next cell could not be started, and the start said why):
// the window's settings are back, no results are kept.
void AbandonSuite();

// The last suite that ended, and the earlier report it is compared with (null: none).
bool HasFinishedSuite();
const SuiteReport& FinishedSuite();
const SuiteReport* FinishedSuiteEarlier();
// Forgets the finished suite once its end has been shown or printed.
void ForgetFinishedSuite();

// Reads an earlier suite's JSON file (as /json or velmora-cli --json write it). False, with
// a sentence naming the file and why, when it cannot be read or holds no suite report.
bool ReadSuiteReportFile(const wchar_t* path, SuiteReport* report, std::wstring* error);

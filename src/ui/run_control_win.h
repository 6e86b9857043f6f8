// Starting and stopping a test from the main window: the start handler with its guard,
// warning and confirmation, StartTest, StopTest, the timers, and what the window does
// with the worker's messages while a test runs. Everything runs on the window thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "state/window_messages.h"

inline constexpr UINT_PTR TimerCountdown = 2;
// Tries the result log again every LogRetryMs while another program holds it; the window
// never waits for it.
inline constexpr UINT_PTR TimerLogRetry = 3;

// Start/Stop pressed: the start handler while idle, StopTest while a test runs.
void OnStartStop();
// The command line's own test, once the first drive scan is done: the start handler with
// the questions /DESTROYDATA answers for it. Nothing while a test runs.
void OnCommandLineStart();
// Writes the start line, arms the countdown and hands Start to the worker. Nothing while a
// test runs.
void StartTest();
// Hands Stop to the worker, handles its last messages, writes the stop line and puts the
// window back to idle; for an unattended run prints the average and closes the window.
// Nothing while no test runs.
void StopTest();

// The worker ended a timed test after its last slot: the window stops it as Stop would.
void OnTestFinished();
void OnTimer(UINT_PTR id);
// "The result log "<path>" was not written completely: <reason> <which lines were lost>"
// for resultLog.flush.
std::wstring LogFailureText();
// Tells the user once, in a box, that the log lost text; an unattended run tells it on
// its console instead, so this does nothing for one.
void TellLogFailure();
void OnBlockSizeChanged(uint32_t blockSize);
// Takes the sample into the graph: result line, position, errors, repaint; frees it.
void OnRateSample(RateSample* sample);
// The worker could not open the target or found it too small: the test ends at once.
void OnTargetOpenFailed(uint32_t reason);

// The duration field: "mm:ss" of `milliseconds`.
void ShowDuration(int32_t milliseconds);

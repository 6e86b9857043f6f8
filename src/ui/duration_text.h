// The duration field: "min:sec" text to milliseconds, and the texts the window puts back.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds from the field's text. With a colon, the digits before it are minutes and
// those after the first colon are seconds ("1:30", ":45", "2:"); without one the whole
// text is seconds. Each part is read as ParseDecimal reads it, so "1:-30" is 30 seconds.
// A total below zero counts as 0 (an untimed test) and one beyond MaxDurationMs as
// MaxDurationMs, so the text can never ask for more than the timers hold.
int32_t DurationFromText(const char16_t* text);

// The field while a test counts down, and after Start or Stop: "mm:ss" of the whole
// seconds left, the minutes widening past two digits ("35760:00"). A tick that arrives
// after the end (a negative value) shows "00:00".
std::u16string CountdownText(int32_t milliseconds);

// The field right after a drive scan: "m:s" without padding ("1:30", "0:5"); a negative
// value shows "0:0".
std::u16string ScanDoneDurationText(int32_t milliseconds);

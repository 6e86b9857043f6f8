// What velmora-cli prints and logs: the result log's lines (formats from log/log_lines.h),
// the average readout as the window shows it, and the JSON summary. Portable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_worker.h"
#include "core/rate_ring.h"
#include "core/rate_sample.h"
#include "core/utf8.h"
#include "log/run_json.h"

// One argument of a log line: a number for %i / %lli, or a text for %s.
struct LogValue {
    LogValue(int64_t number) : number(number), isText(false) {}
    LogValue(std::u16string_view text) : text(text), isText(true) {}
    LogValue(const std::u16string& text) : text(text), isText(true) {}
    LogValue(const char16_t* text) : text(text), isText(true) {}
    int64_t number = 0;
    std::u16string_view text;
    bool isText;
};

// Formats one of the log's wide printf formats: %s, %i (the value narrowed to 32 bits, as
// printf reads it), %lli and %%. A conversion without a fitting value prints "?".
std::u16string FormatLogText(const char16_t* format, std::initializer_list<LogValue> values);

// The log's lines, each ending in CR LF as in the file.
std::u16string ResultLine(const RateSample& sample);
std::u16string BlockSizeLine(uint32_t blockSize);
std::u16string StartLine(std::u16string_view timestamp, const CliOptions& options);
std::u16string StopLine(std::u16string_view timestamp, uint32_t errorCount, std::u16string_view averageReadout);
// The stop line of a test that could not run, for when its start line is already out.
std::u16string FailedStopLine(std::u16string_view timestamp, uint32_t errorCount, std::u16string_view averageReadout,
                              std::u16string_view failure);

// A line for the terminal: UTF-8, ending in a single line feed.
std::string ConsoleText(std::u16string_view line);

// The test's average scaled as the readout shows it ("1.5 MB", unit base 1,024, bytes).
std::u16string AverageReadout(const CliRunRecord& record);
// The unattended run's last line: "average: " and the readout.
std::u16string AverageLine(const CliRunRecord& record);

// "iops: ... latency: ..." of the whole test (core/run_figures.h).
std::u16string FiguresLine(const CliRunRecord& record);

// The user stopped the test before its warm-up was over: it measured nothing.
bool StoppedInWarmup(const CliRunRecord& record);
// "stopped by the user after 1.3 s", or, in the warm-up, that nothing was measured.
std::u16string StoppedLine(const CliRunRecord& record);

// What the terminal gets after the slots, each ending in a line feed: the average line
// first, as scripts read it; "errors: N" when passes failed; "stopped by the user after
// 1.3 s" when the user ended the test (StoppedLine); the figures; the seed of a random test.
std::string SummaryText(const CliOptions& options, const CliRunRecord& record);

// The run as the report both front ends write (log/run_json.h).
RunReport CliRunReport(const CliOptions& options, const CliRunRecord& record);

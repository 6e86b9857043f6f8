// velmora-cli's command line, read into a plain record: which test, on what, and how.
// Portable: arguments are the program's own bytes (UTF-8 on any sane system), no system
// call is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/lane_buffers.h"
#include "core/run_tables.h"

inline constexpr char CliUsageLine[] =
    "usage: velmora-cli read|write|write-read|verify TARGET [--block SIZE|auto] [--streams N] [--depth D] [--time S] "
    "[--warmup S] [--mix P (write only)] [--offset PCT] [--burst | --random [--seed N]] [--zeros] [--log FILE] [--json] "
    "[--destroy-data] [--no-latency] [--rate-svg FILE]\n"
    "       velmora-cli check TARGET --destroy-data [--block SIZE|auto] [--streams N] [--depth D] [--offset PCT] [--seed N] "
    "[--log FILE] [--json] [--rate-svg FILE]\n"
    "       velmora-cli suite TARGET (--destroy-data | --read-only) [--time S per cell] [--warmup S per cell] "
    "[--log FILE] [--json] [--compare FILE]";

inline constexpr uint32_t CliDefaultSeconds = 10;
// The longest test the engine's 32-bit millisecond clock and the program's own duration
// limit both hold, in whole seconds.
inline constexpr uint32_t CliMaxSeconds = static_cast<uint32_t>(MaxDurationMs / 1000);

struct CliOptions {
    TestMode mode = TestModeNone;
    std::string modeWord;  // as typed: "read", "write", "write-read", "verify" or "check"
    std::string target;
    uint32_t blockSize = 0;       // bytes; 0 = Auto
    int32_t blockSizeIndex = 0;   // row of blockSizeChoices; 0 = Auto
    uint32_t streamCount = 1;
    uint32_t depth = 1;  // requests each stream keeps in flight
    uint32_t seconds = CliDefaultSeconds;  // 0 for a check: it runs until it is through
    bool timeGiven = false;
    uint32_t warmupSeconds = 0;  // before --time: run, shown, never counted
    uint32_t startPercent = 0;
    // --mix, write test only: percent of requests that read, the rest write; 0 = no mix.
    uint32_t mixReadPercent = 0;
    bool mixGiven = false;
    bool burst = false;
    bool zeros = false;
    std::string logPath;  // empty: no log
    std::string rateSvgPath;  // empty: no plot of the rate across the target
    bool json = false;
    bool random = false;  // --random
    uint64_t seed = 0;    // --seed (also the stamps' run id), else chosen at start (seedGiven false)
    bool seedGiven = false;
    bool untimed = false;  // --no-latency: for measuring what timing each request costs
    bool destroyData = false;
    // The standard suite (core/suite_cells.h): its cells fix every setting but the target,
    // --time and --warmup (per cell; SuiteDefaultSeconds and SuiteDefaultWarmupSeconds when
    // not given). mode stays TestModeNone: each cell is a test of its own.
    bool suite = false;
    bool readOnly = false;    // --read-only: the suite's read cells alone
    std::string comparePath;  // --compare: an earlier suite report to show beside this one
};

enum class CliParseOutcome : uint8_t {
    Run,    // options holds a test to run
    Help,   // --help: print the usage and end successfully
    Error,  // error holds one line naming the problem
};

struct CliParse {
    CliParseOutcome outcome = CliParseOutcome::Error;
    CliOptions options;
    std::string error;
};

// Reads the arguments (program name excluded). Switches may come before, between or
// after the two words; "--name=value" equals "--name value"; a later switch overrides an
// earlier one; "--" ends the switches, so a target may start with "-".
CliParse ParseCliOptions(const std::vector<std::string>& arguments);

// The table row of a --block value: "auto" is row 0; "64K", "64KB", "1M", "1MB" or a
// plain number of kilobytes ("64") must name one of rows 1..15. -1 when it names none.
int32_t ParseBlockSizeRow(const std::string& text);

// The bytes each lane's buffer holds: the block, or for Auto the largest size the tuner
// may choose.
inline uint32_t CliBufferBytes(const CliOptions& options) { return LaneBlockBytes(options.blockSize); }

// Milliseconds of the test; the options' seconds are at most CliMaxSeconds.
inline int32_t CliDurationMs(const CliOptions& options) { return static_cast<int32_t>(options.seconds * 1000); }
inline uint32_t CliWarmupMs(const CliOptions& options) { return options.warmupSeconds * 1000; }

inline bool WritesTarget(TestMode mode) { return mode != Read; }

// The program's command-line switches, read into a plain record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_tables.h"

inline constexpr size_t CommandLineDriveMax = 63;
inline constexpr size_t CommandLineFileMax = 255;
inline constexpr size_t LogPathMax = 259;

struct CommandLineSettings {
    TestMode mode = TestModeNone;  // the test to start automatically; None = no test switch
    bool exitAfterTest = false;
    bool noConfirm = false;
    bool logRequested = false;
    bool showSyntax = false;  // /? or /h: show the syntax text and end, whatever else is given
    std::u16string logPath;   // empty: the window picks the default
    std::u16string drive;
    std::u16string file;
    // The /z path is longer than the drive list can hold: it is refused, never cut, since
    // a shorter name would be another file.
    bool fileTooLong = false;
    int32_t durationMs = 0;
    uint32_t blockSize = 0;  // bytes; 0 = Auto
    uint32_t startPercent = 0;
    uint32_t streamCount = 1;
    uint32_t depth = 1;       // /q: requests each stream keeps in flight
    bool random = false;      // /random: each request to a block drawn at random
    bool seedGiven = false;   // /seed: the random blocks of a run to repeat
    uint64_t seed = 0;
    std::u16string jsonPath;  // /json: the file each test's JSON report is added to
    uint32_t warmupSeconds = 0;  // /warmup: run before each test's time, counted in none of its figures
    // /mix: percent of a write test's requests that read, the rest write; 0 = no mix.
    uint32_t mixReadPercent = 0;
    bool mixGiven = false;
    // /suite: the standard suite's fixed cells instead of one test; /readonly keeps its read
    // cells. /t is then the seconds of each cell and /warmup each cell's warm-up, with the
    // suite's own defaults when they are not given.
    bool suite = false;
    bool suiteReadOnly = false;
    std::u16string comparePath;  // /compare: an earlier suite's JSON to show beside this one
    bool durationGiven = false;
    bool warmupGiven = false;
    // Why the line cannot run as given (a /warmup that is no number of seconds it takes, or
    // one with /check; a /mix that is no percent, or one without /w); empty when it can. Said to the user, and nothing starts.
    std::u16string refusal;
};

// Reads the arguments (program name excluded) from left to right; later switches win.
CommandLineSettings ParseCommandLine(const std::vector<std::u16string>& arguments);

// A test switch (or /suite) with /x asks for an unattended run, which prints to a console.
inline bool WantsConsole(const CommandLineSettings& settings) {
    return (settings.mode != TestModeNone || settings.suite) && settings.exitAfterTest;
}

// The text of the syntax box.
extern const char16_t* const commandLineSyntax;

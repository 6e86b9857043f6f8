// A program run to its end as a user runs it, its output caught in files beside the test's
// own (never pipes: a program that writes much would wait on a reader that waits on it).
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // 128 + the signal when a signal ended it; -1 when it could not start
    std::string out;
    std::string err;
};

// Runs `arguments` (the program first) with its output in `outputPrefix`.out and .err.
ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& outputPrefix);

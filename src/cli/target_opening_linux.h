// velmora-cli's target, opened for its test before the test starts: a write test only on
// what the write guard finds unused and the user agreed to destroy.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_options.h"
#include "cli/direct_target.h"

// "Cannot open "<target>": <the system's text for errno value `reason`>" (or the
// program's own text for a target too small to test).
std::string TargetFailure(const std::string& target, uint32_t reason);

// Opens the options' target for their test and stream count. A write test is judged on
// what was opened (see JudgeOpenedWriteTarget): refused when anything uses it, whatever
// the options say, and otherwise run only with --destroy-data. False with one line for
// the user in *failure; `target` then holds nothing open.
bool OpenCliTarget(const CliOptions& options, DirectTarget* target, std::string* failure);

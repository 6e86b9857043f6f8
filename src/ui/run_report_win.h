// The JSON report of a finished test, as the window knows it, added to the /json file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "log/run_json.h"

// The test that just ended, from the program's run state.
RunReport WindowRunReport();

// Adds the report as one line to the end of `path` (made when missing). 0, or the
// system's error code when the file could not be opened or written whole.
uint32_t AppendRunReport(const wchar_t* path, const std::string& json);

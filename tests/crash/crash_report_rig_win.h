// What the crash report tests share: faults to report, a report that cleans up after
// itself, and the temporary folder where the report's files land.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "crash/crash_report_win.h"

// An exception as a filter receives it. Not movable: `pointers` points into the record.
struct CapturedFault {
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
};

// A made-up access violation at `address`, with this thread's real registers.
void MakeAccessViolation(CapturedFault& fault, void* address);
// A real access violation (a write to address 0) in this executable, caught in a guarded
// block; false when no fault was seen.
bool CatchRealFault(CapturedFault& fault);

// A report whose text and dump file go when the test ends.
struct OwnedReport {
    CrashReport report = {};
    OwnedReport() = default;
    ~OwnedReport();
    OwnedReport(const OwnedReport&) = delete;
    OwnedReport& operator=(const OwnedReport&) = delete;

    std::wstring Text() const;
};

// Start-up values as the program sets them: this executable, a fixed start time and the
// Toolhelp entry points; the previous values come back at the end of the scope.
class ReporterStartScope {
public:
    explicit ReporterStartScope(const SYSTEMTIME& programStart);
    ~ReporterStartScope();
    ReporterStartScope(const ReporterStartScope&) = delete;
    ReporterStartScope& operator=(const ReporterStartScope&) = delete;

private:
    CrashReporterStart saved_;
};

std::wstring TempFolder();  // ends with a backslash
std::wstring ProgramPath();
std::set<std::wstring> DumpFilesInTemp();                        // names of the dmp*.tmp files there
std::string ReadFileBytes(const std::wstring& path);             // "<missing>" when it cannot be read
std::vector<std::wstring> SplitLines(const std::wstring& text);  // at CR LF, the endings dropped

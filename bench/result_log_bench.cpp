// Benchmark, not a test: the cost of one LogPrint, with and without the flushes that a
// long test's 64 KiB pieces bring. Built and run by hand (see docs/performance.md,
// "Drive scan and result log").
#include <windows.h>

#include <cstdio>
#include <string>

#include "log/log_lines.h"
#include "log/result_log_win.h"
#include "state/app_state_win.h"

namespace {

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double Nanoseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"velmora-log-bench.txt";
    DeleteFileW(path.c_str());
    if (!OpenResultLog(path.c_str())) return 1;

    // In memory only: the pending text is emptied before it fills, so nothing is written.
    const int memoryLines = 1000000;
    double memoryNs = 0;
    for (int done = 0; done < memoryLines;) {
        const LARGE_INTEGER start = Now();
        int batch = 0;
        for (; batch < 1000 && done < memoryLines; ++batch, ++done) {
            LogPrint(LogResultLineFormat, LogRateKilobytesPerSecond(123456), done % 100, LogOffsetKilobytes(done * 4096LL));
        }
        memoryNs += Nanoseconds(start, Now());
        resultLog.pending = PendingLogText{};
    }

    // As a long test writes: the file gets a 64 KiB piece whenever the text is full.
    const int fileLines = 1000000;
    const LARGE_INTEGER start = Now();
    for (int n = 0; n < fileLines; ++n) {
        LogPrint(LogResultLineFormat, LogRateKilobytesPerSecond(123456), n % 100, LogOffsetKilobytes(n * 4096LL));
    }
    LogFlush(false);
    const double fileNs = Nanoseconds(start, Now());

    // For reference: the lock alone, taken and released as each LogPrint does.
    const int lockRounds = 1000000;
    const LARGE_INTEGER lockStart = Now();
    for (int n = 0; n < lockRounds; ++n) {
        WaitForSingleObject(resultLog.lock, LogGiveUpMs);
        ReleaseMutex(resultLog.lock);
    }
    const double lockNs = Nanoseconds(lockStart, Now());

    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    const double bytes = static_cast<double>(data.nFileSizeLow) + static_cast<double>(data.nFileSizeHigh) * 4294967296.0;
    CloseResultLog();
    DeleteFileW(path.c_str());

    printf("LogPrint, result line, pending text only: %.0f ns per line (%d lines)\n", memoryNs / memoryLines,
           memoryLines);
    printf("LogPrint, result line, with 64 KiB flushes to the file: %.0f ns per line (%d lines, %.1f MB, %.0f pieces)\n",
           fileNs / fileLines, fileLines, bytes / 1e6, bytes / 65536.0);
    printf("of which taking and releasing logLock: %.0f ns\n", lockNs / lockRounds);
    return 0;
}

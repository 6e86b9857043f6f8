// The crash log file: each report appended as UTF-8, the file opened with patience
// because another copy of the program may be appending its own report.
#include <windows.h>

#include <cstring>

#include "crash/crash_file_attempts_win.h"
#include "crash/crash_log_retry.h"
#include "crash/crash_report_win.h"
#include "core/utf8.h"
#include "crash/crash_text.h"
#include "win32/utf16_win.h"

namespace {

void AppendToCrashLog(const wchar_t* path, const uint8_t* utf8, int32_t length) {
    CrashFileAttempts attempts(path, GENERIC_WRITE, OPEN_ALWAYS, 0);
    uint32_t lastError = 0;
    if (!OpenCrashLogWithRetry(attempts, &lastError)) return;
    // A new or empty file is marked as UTF-8 once; later reports follow without a mark.
    static const uint8_t byteOrderMark[] = {0xEF, 0xBB, 0xBF};
    DWORD written = 0;
    if (SetFilePointer(attempts.handle(), 0, nullptr, FILE_END) == 0) {
        WriteFile(attempts.handle(), byteOrderMark, sizeof byteOrderMark, &written, nullptr);
    }
    WriteFile(attempts.handle(), utf8, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

SavedCrashLog SaveCrashLog(const CrashReport& report) {
    const int32_t units = report.text && report.textLength > 0 ? report.textLength / 2 : 0;
    // Four bytes per unit are room for any text; one more holds the terminator of an empty one.
    const size_t bytes = static_cast<size_t>(units) * 4 + 1;
    auto* utf8 = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!utf8) return SavedCrashLog{false, nullptr, 0};

    uint8_t* out = utf8;
    if (units > 0) {
        const char16_t* in = AsPortable(report.text);
        EncodeUtf8(in, in + units, out, utf8 + bytes - 1);
    }
    *out = '\0';
    const int32_t length = static_cast<int32_t>(out - utf8);

    // An empty report has nothing to add; the file is left as it is.
    if (length > 0) AppendToCrashLog(report.crashLogPath, utf8, length);
    return SavedCrashLog{true, utf8, length};
}

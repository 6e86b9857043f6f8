#include "log/result_log_win.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "log/log_text.h"

ResultLogState resultLog;

LogOpenResult Win32LogFile::OpenExclusive(uint32_t* systemError) {
    Close();
    handle_ = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return LogOpenResult::Opened;
    const DWORD error = GetLastError();
    *systemError = error;
    // Only another program's hold on the file passes with time.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? LogOpenResult::Busy
                                                                             : LogOpenResult::Failed;
}

int64_t Win32LogFile::SeekToEnd() {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(handle_, LARGE_INTEGER{}, &end, FILE_END)) return -1;
    return end.QuadPart;
}

bool Win32LogFile::Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) {
    DWORD written = 0;
    if (WriteFile(handle_, bytes, count, &written, nullptr) && written == count) return true;
    *systemError = written == count ? GetLastError() : ERROR_DISK_FULL;
    return false;
}

void Win32LogFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

namespace {

bool LoggingOn() { return resultLog.path[0] != L'\0'; }

bool EndsLine(const wchar_t* format) {
    const size_t length = wcslen(format);
    return length >= 2 && format[length - 2] == L'\r' && format[length - 1] == L'\n';
}

void LogPrintV(const wchar_t* format, va_list args) {
    if (!LoggingOn()) return;
    wchar_t text[LogLineUnits];
    // The run-time library's own _vsnwprintf (wide %s); it reports a cut with -1 and
    // leaves the terminator to us.
    const int written = _vsnwprintf(text, LogLineUnits - 1, format, args);
    const bool cut = written < 0;
    const size_t length = cut ? LogLineUnits - 1 : static_cast<size_t>(written);
    text[length] = L'\0';

    uint8_t bytes[LogLineBytes];
    const uint32_t byteCount = EncodeLogLine(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), length), cut && EndsLine(format), bytes);

    if (!LoggingOn()) return;
    if (WaitForSingleObject(resultLog.lock, LogGiveUpMs) != WAIT_OBJECT_0) return;
    Win32LogFile file(resultLog.path);
    AddPendingLine(resultLog.pending, resultLog.pendingBytes, bytes, byteCount, LoggingOn(), file,
                   resultLog.flush, LogWindowWaitMs);
    ReleaseMutex(resultLog.lock);
}

}  // namespace

void LogPrint(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogPrintV(format, args);
    va_end(args);
}

void LogPrint(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogPrintV(reinterpret_cast<const wchar_t*>(format), args);
    va_end(args);
}

FlushOutcome LogFlush(bool alreadyLocked) {
    if (!alreadyLocked) {
        if (!resultLog.lock) return FlushOutcome::Written;
        if (WaitForSingleObject(resultLog.lock, LogGiveUpMs) != WAIT_OBJECT_0) return FlushOutcome::Kept;
    }
    Win32LogFile file(resultLog.path);
    const FlushOutcome outcome =
        FlushPendingText(resultLog.pending, resultLog.pendingBytes, file, resultLog.flush, LogWindowWaitMs);
    if (!alreadyLocked) ReleaseMutex(resultLog.lock);
    return outcome;
}

void FormatTimestamp(wchar_t* buffer) {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, buffer, LogTimestampUnits) == 0) buffer[0] = L'\0';

    size_t length = wcslen(buffer);
    size_t first = 0;
    while (first < length && buffer[first] == L' ') ++first;
    while (length > first && buffer[length - 1] == L' ') --length;
    wmemmove(buffer, buffer + first, length - first);
    length -= first;
    buffer[length] = L'\0';

    if (length < LogTimestampUnits - 1) {
        buffer[length++] = L' ';
        buffer[length] = L'\0';
    }
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, buffer + length,
                       static_cast<int>(LogTimestampUnits - length)) == 0) {
        buffer[length] = L'\0';
    }
}

bool OpenResultLog(const wchar_t* path) {
    if (!resultLog.lock) resultLog.lock = CreateMutexW(nullptr, FALSE, nullptr);
    if (!resultLog.lock) {
        resultLog.path[0] = L'\0';
        return false;
    }
    const size_t capacity = sizeof(resultLog.path) / sizeof(resultLog.path[0]);
    if (path != resultLog.path) {
        wcsncpy(resultLog.path, path, capacity - 1);
        resultLog.path[capacity - 1] = L'\0';
    }
    resultLog.pendingBytes = 0;
    resultLog.flush = LogFlushState{};
    return true;
}

void CloseResultLog() {
    // The last try: text still held by another program now is given up and told.
    if (LoggingOn() && LogFlush(false) == FlushOutcome::Kept) {
        resultLog.flush.failure = ERROR_SHARING_VIOLATION;
        resultLog.flush.failureUntold = true;
        resultLog.pendingBytes = 0;
    }
    resultLog.path[0] = L'\0';
    if (resultLog.lock) CloseHandle(resultLog.lock);
    resultLog.lock = nullptr;
}

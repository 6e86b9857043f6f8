/*
 * Carries formatted lines into the shared resultLog and hands its pending text to the flush logic
 * through a Win32 file object. A line is formatted, encoded, then added under the lock, and a full
 * text sets off a flush on the way. OpenResultLog has to come first, since it creates the lock and
 * sets the path; while the path is empty, printing does nothing. CloseResultLog makes the last
 * flush, empties the path and destroys the lock.
 */
#include "log/result_log_win.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "log/log_text.h"

ResultLogState resultLog;

LogOpenResult Win32LogFile::OpenExclusive(uint32_t* systemError) {
    // Needed before a second open: a handle still held here was opened with share mode 0 and would
    // make CreateFileW fail with a sharing violation.
    Close();
    // Share mode 0 keeps everyone else out while the handle is open, and OPEN_ALWAYS keeps the
    // content of an existing file.
    handle_.Reset(CreateFileW(path_, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (handle_.valid()) return LogOpenResult::Opened;
    const DWORD error = GetLastError();
    *systemError = error;
    // Only another program's hold on the file passes with time.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? LogOpenResult::Busy
                                                                             : LogOpenResult::Failed;
}

int64_t Win32LogFile::SeekToEnd() {
    LARGE_INTEGER end{};
    // A move by zero from FILE_END yields the file's length, so a newly created file gives 0.
    if (!SetFilePointerEx(handle_.get(), LARGE_INTEGER{}, &end, FILE_END)) return -1;
    return end.QuadPart;
}

bool Win32LogFile::Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) {
    DWORD written = 0;
    if (WriteFile(handle_.get(), bytes, count, &written, nullptr) && written == count) return true;
    *systemError = written == count ? GetLastError() : ERROR_DISK_FULL;
    return false;
}

void Win32LogFile::Close() { handle_.Reset(); }

namespace {

bool LoggingOn() { return resultLog.path[0] != L'\0'; }

// Tells whether a cut line has lost a CR LF: the format still shows it when the formatted text no
// longer does. The length test keeps the two look-backs inside the string.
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
    // A text of exactly LogLineUnits - 1 units is not cut: it is returned with that length and no
    // terminator, which then goes into the array's last element.
    const bool cut = written < 0;
    const size_t length = cut ? LogLineUnits - 1 : static_cast<size_t>(written);
    text[length] = L'\0';

    uint8_t bytes[LogLineBytes];
    const uint32_t byteCount = EncodeLogLine(
        std::u16string_view(reinterpret_cast<const char16_t*>(text), length), cut && EndsLine(format), bytes);

    if (!LoggingOn()) return;
    // Formatting and encoding are done by now, so the lock is held only for adding the line and
    // for a flush that this sets off.
    if (WaitForSingleObject(resultLog.lock, LogGiveUpMs) != WAIT_OBJECT_0) return;
    // Constructing this opens nothing; the file is opened only if AddPendingLine flushes, and the
    // destructor closes it.
    Win32LogFile file(resultLog.path);
    AddPendingLine(resultLog.pending, bytes, byteCount, LoggingOn(), file, resultLog.flush, LogNoWait,
                   resultLog.giveUpMs);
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
    // wchar_t has 16 bits on Windows, so both overloads can share one formatter.
    LogPrintV(reinterpret_cast<const wchar_t*>(format), args);
    va_end(args);
}

FlushOutcome LogFlush(bool alreadyLocked) {
    if (!alreadyLocked) {
        // No lock means logging is off, which counts as nothing pending. A wait that fails leaves
        // the text untouched and reports Kept.
        if (!resultLog.lock) return FlushOutcome::Written;
        if (WaitForSingleObject(resultLog.lock, LogGiveUpMs) != WAIT_OBJECT_0) return FlushOutcome::Kept;
    }
    Win32LogFile file(resultLog.path);
    const FlushOutcome outcome = FlushPendingText(resultLog.pending, file, resultLog.flush, LogNoWait, resultLog.giveUpMs);
    if (!alreadyLocked) ReleaseMutex(resultLog.lock);
    return outcome;
}

uint64_t LogPosition() { return PendingTextPosition(resultLog.pending); }

bool TakeBackLog(uint64_t position) {
    // Works without a lock too, when logging is off. If the lock cannot be had, the answer is the
    // same as for lines that have already left.
    if (resultLog.lock && WaitForSingleObject(resultLog.lock, LogGiveUpMs) != WAIT_OBJECT_0) return false;
    const bool taken = TakeBackPendingText(resultLog.pending, position);
    if (resultLog.lock) ReleaseMutex(resultLog.lock);
    return taken;
}

void FormatTimestamp(wchar_t* buffer) {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, buffer, LogTimestampUnits) == 0) buffer[0] = L'\0';

    size_t length = wcslen(buffer);
    size_t first = 0;
    while (first < length && buffer[first] == L' ') ++first;
    while (length > first && buffer[length - 1] == L' ') --length;
    // The ranges overlap, hence a move. With 12 units, one blank at each end, first is 1 and
    // length 11; 10 units remain, the separating blank makes 11, and the time gets 64 - 11 = 53
    // units.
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

bool OpenResultLog(const wchar_t* path, uint32_t giveUpMs) {
    const size_t capacity = sizeof(resultLog.path) / sizeof(resultLog.path[0]);
    // Text kept for another file goes there first (or is given up and told), never into this one.
    if (LoggingOn() && path != resultLog.path && wcsncmp(path, resultLog.path, capacity) != 0) CloseResultLog();
    if (!resultLog.lock) resultLog.lock = CreateMutexW(nullptr, FALSE, nullptr);
    if (!resultLog.lock) {
        // Keeps the rule that a set path implies a lock, on which LogPrintV relies when it waits.
        resultLog.path[0] = L'\0';
        return false;
    }
    // A caller may pass resultLog.path itself; copying it onto itself is skipped.
    if (path != resultLog.path) {
        wcsncpy(resultLog.path, path, capacity - 1);
        // wcsncpy writes no terminator when the path fills the whole count.
        resultLog.path[capacity - 1] = L'\0';
    }
    resultLog.giveUpMs = giveUpMs;
    return true;
}

void CloseResultLog() {
    // The last try: text still held by another program now is given up and told.
    if (LoggingOn() && LogFlush(false) == FlushOutcome::Kept) {
        GiveUpPendingText(resultLog.pending, resultLog.flush, ERROR_SHARING_VIOLATION);
    }
    // The next log must not inherit how long this file has been held.
    resultLog.flush.held = false;
    // Only while logging is on, so that a second close does not replace the remembered path with
    // an empty one.
    if (LoggingOn()) wmemcpy(resultLog.lastPath, resultLog.path, sizeof(resultLog.path) / sizeof(resultLog.path[0]));
    resultLog.path[0] = L'\0';
    if (resultLog.lock) CloseHandle(resultLog.lock);
    // Null makes LogFlush return early and lets the next OpenResultLog create a new lock.
    resultLog.lock = nullptr;
}

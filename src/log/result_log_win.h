// The result log on the window thread: lines into the pending text under its lock, and
// the flush to the file named by resultLog.path.
#pragma once

#include <windows.h>

#include <cstdint>

#include "log/result_log.h"
#include "win32/owned_handle_win.h"

// The program's one result log. `lock` guards the pending text; it exists while logging
// is on.
struct ResultLogState {
    wchar_t path[260] = {}; // empty: logging is off
    wchar_t lastPath[260] = {};  // the path logging last had, to name it when a loss is told after
    HANDLE lock = nullptr;
    PendingLogText pending; // lines not yet written, kept across tests while the file is held
    LogFlushState flush;    // what the flushes met: a held file, lost lines to tell
    uint32_t giveUpMs = LogKeepWhileHeld;  // how long a held file is tried: LogKeepWhileHeld, or LogGiveUpMs unattended
};

extern ResultLogState resultLog;

// Formats one line (wide printf rules, see log/log_lines.h for the formats) and adds it
// to the pending text; flushes first when it would not fit. Does nothing while logging
// is off. Never waits for the file: a line that cannot be kept is recorded in
// resultLog.flush as lost.
void LogPrint(const wchar_t* format, ...);
void LogPrint(const char16_t* format, ...);

// Writes the pending text to the file and empties it, with one try: text for a file that
// another program holds is kept for the next flush (Kept).
// alreadyLocked: the caller holds logLock.
FlushOutcome LogFlush(bool alreadyLocked);

// Where the next line will stand, for TakeBackLog.
uint64_t LogPosition();
// Takes back the lines from `position` on while none of them has reached the file (or
// been given up); false when one has.
bool TakeBackLog(uint64_t position);

// The local date and time in the user's short date and default time formats, separated
// by one blank, into 64 units.
inline constexpr int LogTimestampUnits = 64;
void FormatTimestamp(wchar_t* buffer);

// Turns logging on into `path`, trying a held file for `giveUpMs`. Logging that is on
// already into the same path keeps what is pending (text that waits for a held file
// survives a new test), and a failure not yet told stays to be told. False (and logging
// stays off) when the lock cannot be created.
bool OpenResultLog(const wchar_t* path, uint32_t giveUpMs = LogKeepWhileHeld);

// Writes what is pending (giving up, as lost lines to tell, what a held file still
// refuses), turns logging off and releases the lock.
void CloseResultLog();

// The log file as the flush reaches it: opened without sharing for each flush.
class Win32LogFile : public LogFileSystem {
public:
    explicit Win32LogFile(const wchar_t* path) : path_(path) {}
    ~Win32LogFile() override { Close(); }
    Win32LogFile(const Win32LogFile&) = delete;
    Win32LogFile& operator=(const Win32LogFile&) = delete;

    LogOpenResult OpenExclusive(uint32_t* systemError) override;
    int64_t SeekToEnd() override;
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) override;
    void Close() override;
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }

private:
    const wchar_t* path_;
    OwnedHandle handle_;
};

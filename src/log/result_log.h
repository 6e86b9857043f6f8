// The result log's pending text and how it reaches the file: collected in memory,
// appended in one piece per flush, with the file opened only for that moment.
#pragma once

#include <cstdint>

inline constexpr int32_t LogPendingCapacity = 65536;
// How long a flush keeps trying a file that another program holds, and how long a
// caller waits for the log's lock.
inline constexpr uint32_t LogGiveUpMs = 180000;

enum class LogOpenResult {
    Opened,
    PathNotFound,  // the folder does not exist: no retry can help
    Failed,        // held by another program, access denied, ...: worth retrying
};

// What a flush needs from the system. The Win32 glue supplies the real file and clock;
// tests supply scripted ones.
class LogFileSystem {
public:
    virtual ~LogFileSystem() = default;
    // Opens the log for writing, shared with nobody, creating it when missing.
    virtual LogOpenResult OpenExclusive() = 0;
    // Moves to the end of the open file; returns that offset, or -1 when it cannot.
    virtual int64_t SeekToEnd() = 0;
    virtual void Write(const uint8_t* bytes, uint32_t count) = 0;
    virtual void Close() = 0;
    // A 32-bit millisecond clock; differences are taken as signed, so its wrap is harmless.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// Appends the pending text to the file and empties it, whether it was written or given
// up. A missing folder gives up at once; any other open failure is retried every 50 to
// 149 ms until LogGiveUpMs have passed. A new (empty) file first gets the UTF-8
// byte-order mark. Nothing is ever written before existing content.
void FlushPendingText(uint8_t* pending, int32_t& pendingBytes, LogFileSystem& system);

// Puts one encoded line after the pending text. When it would not fit, the pending text
// is flushed first (if `canFlush`: the log has a path); a line that still does not fit
// is dropped rather than written past the end of the pending store.
void AddPendingLine(uint8_t* pending, int32_t& pendingBytes, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system);

// The result log's pending text and how it reaches the file: collected in memory,
// appended in one piece per flush, with the file opened only for that moment.
#pragma once

#include <cstdint>

inline constexpr int32_t LogPendingCapacity = 65536;
// How long a log file that another program holds is tried before its text is given up,
// and how long a caller waits for the log's lock.
inline constexpr uint32_t LogGiveUpMs = 180000;
// The longest one flush may keep the window thread from answering.
inline constexpr uint32_t LogWindowWaitMs = 100;

enum class LogOpenResult {
    Opened,
    Busy,    // another program holds the file (a sharing or lock violation): worth retrying
    Failed,  // access denied, path not found, ...: retrying cannot help
};

// What a flush needs from the system. The Win32 glue supplies the real file and clock;
// tests supply scripted ones.
class LogFileSystem {
public:
    virtual ~LogFileSystem() = default;
    // Opens the log for writing, shared with nobody, creating it when missing. The
    // system's error code in *systemError unless Opened.
    virtual LogOpenResult OpenExclusive(uint32_t* systemError) = 0;
    // Moves to the end of the open file; returns that offset, or -1 when it cannot.
    virtual int64_t SeekToEnd() = 0;
    // False with the system's error code (a full disk) when not every byte was written.
    virtual bool Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) = 0;
    virtual void Close() = 0;
    // A 32-bit millisecond clock; differences are taken as signed, so its wrap is harmless.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// What the flushes of one log have met, kept from one flush to the next.
struct LogFlushState {
    bool held;               // the file was held by another program at the last attempt
    uint32_t heldSince;      // clock value of the first attempt that found it held
    uint32_t failure;        // system error code of the latest text given up; 0: none
    bool failureUntold;      // the user has not been told of it yet
};

enum class FlushOutcome {
    Written,  // or nothing was pending
    Kept,     // the file is held by another program: the text waits for the next flush
    GivenUp,  // the text is dropped; state.failure says why
};

// Appends the pending text to the file and empties it, or keeps it while another program
// holds the file. A file held for LogGiveUpMs since the first attempt that found it held,
// or any other failure (at once), gives the text up. Tries for at most `budgetMs` in this
// call, retrying every 50 to 149 ms. A new (empty) file first gets the UTF-8 byte-order
// mark. Nothing is ever written before existing content.
FlushOutcome FlushPendingText(uint8_t* pending, int32_t& pendingBytes, LogFileSystem& system, LogFlushState& state,
                              uint32_t budgetMs);

// Puts one encoded line after the pending text. When it would not fit, the pending text
// is flushed first (if `canFlush`: the log has a path) within `budgetMs`; a line that
// still does not fit is dropped rather than written past the end of the pending store,
// and counts as a failure to tell.
void AddPendingLine(uint8_t* pending, int32_t& pendingBytes, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system, LogFlushState& state, uint32_t budgetMs);

// The error code recorded for a line dropped because the pending text could not be written.
inline constexpr uint32_t LogLineDropped = 0xE0000001u;

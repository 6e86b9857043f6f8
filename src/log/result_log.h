// The result log's pending text and how it reaches the file: collected in memory,
// appended in one piece per flush, with the file opened only for that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pending text is written in one piece when it would grow beyond this.
inline constexpr uint32_t LogPendingCapacity = 65536;
// While another program holds the file, text is kept in memory up to this much; lines
// that come after that are lost (and told), not waited for.
inline constexpr uint32_t LogKeepCapacity = 8u << 20;
// How long an unattended run (and velmora-cli) tries a held file before its text is
// given up, and how long a caller waits for the log's lock.
inline constexpr uint32_t LogGiveUpMs = 180000;
// The window keeps the text of a held file for as long as logging stays on.
inline constexpr uint32_t LogKeepWhileHeld = 0xFFFFFFFFu;
// A held file is tried again no more often than this.
inline constexpr uint32_t LogRetryMs = 1000;
// The window thread never waits for the file: one try per flush.
inline constexpr uint32_t LogNoWait = 0;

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

// Lines are numbered in the order they come, so that what was lost can be named as one
// range even when it was lost in several pieces.
struct LogLoss {
    uint64_t lines = 0;         // lost since the user was last told
    uint64_t firstNumber = 0;   // numbers and texts (without CR LF) of the earliest and latest of them
    uint64_t lastNumber = 0;
    std::string first;
    std::string last;
};

// What the flushes of one log have met, kept from one flush to the next.
struct LogFlushState {
    bool held = false;          // the file was held by another program at the last attempt
    uint32_t heldSince = 0;     // clock value of the first attempt that found it held
    uint32_t lastHeldTry = 0;   // clock value of the latest attempt that found it held
    uint32_t failure = 0;       // system error code of the latest text given up; 0: none
    bool failureUntold = false; // the user has not been told of it yet
    LogLoss lost;
};

// The text not yet in the file: whole lines, each with its CR LF, in order.
struct PendingLogText {
    std::vector<uint8_t> bytes;
    uint64_t firstLine = 0;     // number of the first line in `bytes`
    uint64_t storedLines = 0;
    uint64_t nextLine = 0;      // number the next line gets
    uint64_t bytesGone = 0;     // bytes that left the text, written or given up
    bool overflowing = false;   // a line found no room: the ones after it are lost too, until there is room
};

enum class FlushOutcome {
    Written,  // or nothing was pending
    Kept,     // the file is held by another program: the text waits for the next flush
    GivenUp,  // the text is dropped; state.failure says why
};

// Appends the pending text to the file and empties it, or keeps it while another program
// holds the file. A file held for `giveUpMs` since the first attempt that found it held
// (never, with LogKeepWhileHeld), or any other failure (at once), gives the text up.
// Tries for at most `budgetMs` in this call, retrying every 50 to 149 ms. A new (empty)
// file first gets the UTF-8 byte-order mark. Nothing is ever written before existing
// content.
FlushOutcome FlushPendingText(PendingLogText& pending, LogFileSystem& system, LogFlushState& state,
                              uint32_t budgetMs, uint32_t giveUpMs);

// Puts one encoded line after the pending text. When the text would grow beyond
// LogPendingCapacity it is flushed first (if `canFlush`: the log has a path), within
// `budgetMs`; a file found held is tried again only after LogRetryMs. The text of a held
// file grows up to LogKeepCapacity; a line that finds no room there is lost, and so is
// every line after it until there is room again, all recorded in state.lost.
void AddPendingLine(PendingLogText& pending, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system, LogFlushState& state, uint32_t budgetMs, uint32_t giveUpMs);

// Drops the pending text as lost for `systemError`, recording its lines in state.lost.
void GiveUpPendingText(PendingLogText& pending, LogFlushState& state, uint32_t systemError);

// Where the next line will stand in the log's text, counted over everything that ever
// passed through `pending`.
uint64_t PendingTextPosition(const PendingLogText& pending);

// Takes back every line from `position` on, as long as none of them has left the
// pending text yet. False (nothing changed) when some already has.
bool TakeBackPendingText(PendingLogText& pending, uint64_t position);

// "27 lines were lost, from "<first>" to "<last>"." or "1 line was lost: "<line>"."
// (each line cut to a length a message can show, tabs shown as blanks); empty when none
// was.
std::string LogLossText(const LogLoss& loss);

// The user has been told: the next failure starts a new account.
void MarkLogLossTold(LogFlushState& state);

// The error code recorded for lines lost because the memory kept for a held file ran out.
inline constexpr uint32_t LogLineDropped = 0xE0000001u;

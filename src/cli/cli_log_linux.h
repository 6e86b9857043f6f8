// The result log of velmora-cli: the window's line kinds, collected in memory and
// appended to the file at the end of the run (or when the pending text is full), with
// the file opened and locked only for that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/result_log.h"

// The log file over POSIX calls. "Shared with nobody" is an exclusive advisory lock
// (flock), which two runs of this program honour: the second one waits and retries.
class PosixLogFile final : public LogFileSystem {
public:
    explicit PosixLogFile(std::string path) : path_(std::move(path)) {}
    ~PosixLogFile() override { Close(); }
    PosixLogFile(const PosixLogFile&) = delete;
    PosixLogFile& operator=(const PosixLogFile&) = delete;

    LogOpenResult OpenExclusive(uint32_t* systemError) override;
    int64_t SeekToEnd() override;
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) override;
    void Close() override;
    uint32_t TickCount() override;
    void Sleep(uint32_t ms) override;

private:
    std::string path_;
    int fd_ = -1;
};

// Whether the log can be opened for appending; it is created (empty) when missing, as
// the first flush would. False with the errno value in *error: the run is refused before
// its test, instead of losing the log after it.
bool PrepareLogFile(const std::string& path, int* error);

class CliResultLog {
public:
    explicit CliResultLog(std::string path) : file_(std::move(path)) {}
    // One line as log/log_lines.h formats it, CR LF included. Never waits for the file:
    // the test it reports on goes on meanwhile.
    void AddLine(const std::u16string& line);
    // Where the next line will stand, and taking back what was added from there on while
    // none of it has reached the file (false when some has).
    uint64_t Position() const { return PendingTextPosition(pending_); }
    bool TakeBack(uint64_t position) { return TakeBackPendingText(pending_, position); }
    // Writes what is pending, waiting up to LogGiveUpMs for a file another run holds.
    // False when any of the log's text was lost, with the errno value (or LogLineDropped)
    // in *error.
    bool Flush(uint32_t* error);
    // Which lines were lost (see LogLossText); empty when none was.
    std::string LossText() const { return LogLossText(state_.lost); }

private:
    PosixLogFile file_;
    PendingLogText pending_;
    LogFlushState state_{};
};

// The local date and time for the start and stop lines: "2024-05-01 13:45:07".
std::u16string LogTimestamp();

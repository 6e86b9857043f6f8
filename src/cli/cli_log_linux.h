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
    explicit CliResultLog(std::string path) : file_(std::move(path)), pending_(LogPendingCapacity) {}
    // One line as log/log_lines.h formats it, CR LF included.
    void AddLine(const std::u16string& line);
    // Writes what is pending. False when any of the log's text was given up, with the
    // errno value (or LogLineDropped) in *error.
    bool Flush(uint32_t* error);

private:
    PosixLogFile file_;
    std::vector<uint8_t> pending_;
    int32_t pendingBytes_ = 0;
    LogFlushState state_{};
};

// The local date and time for the start and stop lines: "2024-05-01 13:45:07".
std::u16string LogTimestamp();

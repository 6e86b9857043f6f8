/*
 * Keeps the run's log lines in memory and appends them to a file that is opened and locked only
 * while text is written. The result log encodes a line and hands it to the shared pending-text
 * routines, which reach the disk through the POSIX file class. Adding a line passes no waiting
 * time, while the final flush may wait for a lock another run holds. The flush state lives as long
 * as the log, so a failure while adding lines still shows in the final result.
 */
#include "cli/cli_log_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "cli/cli_worker_linux.h"
#include "log/log_text.h"

LogOpenResult PosixLogFile::OpenExclusive(uint32_t* systemError) {
    Close();
    // No O_TRUNC: text from earlier runs stays, and SeekToEnd must move past it before writing.
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *systemError = static_cast<uint32_t>(errno);
        return LogOpenResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another run holds the lock: worth waiting for. Anything else is not.
        const int error = errno;
        // errno was copied first because close may overwrite it.
        close(fd);
        *systemError = static_cast<uint32_t>(error);
        return error == EWOULDBLOCK ? LogOpenResult::Busy : LogOpenResult::Failed;
    }
    fd_ = fd;
    return LogOpenResult::Opened;
}

int64_t PosixLogFile::SeekToEnd() {
    const off_t end = lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

bool PosixLogFile::Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) {
    // write may take only part of the bytes, so the loop goes on from where it stopped; a signal
    // before any byte was taken just repeats the call.
    while (count > 0) {
        const ssize_t written = write(fd_, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk instead of looping
        // forever.
        if (written <= 0) {
            *systemError = static_cast<uint32_t>(written < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += written;
        count -= static_cast<uint32_t>(written);
    }
    return true;
}

void PosixLogFile::Close() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
    // Marks the file closed, so a second Close, such as the destructor's, does nothing.
    fd_ = -1;
}

uint32_t PosixLogFile::TickCount() { return MonotonicMilliseconds(); }

void PosixLogFile::Sleep(uint32_t ms) {
    timespec delay{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the unslept rest in delay, so a signal does not lengthen the total wait.
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool PrepareLogFile(const std::string& path, int* error) {
    // Takes no lock, so a log that another run is holding at this moment does not refuse the run.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    close(fd);
    return true;
}

void CliResultLog::AddLine(const std::u16string& line) {
    uint8_t bytes[LogLineBytes];
    const uint32_t length = EncodeLogLine(line, false, bytes);
    AddPendingLine(pending_, bytes, length, true, file_, state_, LogNoWait, LogGiveUpMs);
}

bool CliResultLog::Flush(uint32_t* error) {
    // The test is over: a held log is waited for in full.
    FlushPendingText(pending_, file_, state_, LogGiveUpMs, LogGiveUpMs);
    *error = state_.failure;
    return state_.failure == 0;
}

std::u16string LogTimestamp() {
    const time_t now = time(nullptr);
    tm local{};
    char text[32] = {};
    // Returns an empty string when the time cannot be converted or does not fit the buffer.
    if (!localtime_r(&now, &local) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return u"";
    std::u16string stamp;
    for (const char* c = text; *c; ++c) stamp += static_cast<char16_t>(*c);
    return stamp;
}

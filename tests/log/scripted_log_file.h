// A log file and clock in memory, for the flush rules without disk or waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/result_log.h"

class ScriptedLogFile : public LogFileSystem {
public:
    std::string contents;          // the file's bytes
    bool folderExists = true;
    bool accessDenied = false;
    bool diskFull = false;
    uint32_t now = 1000;           // the clock, advanced only by Sleep
    uint32_t heldUntil = 0;        // another program holds the file while now < heldUntil
    bool heldForever = false;
    bool seekFails = false;
    int opens = 0;
    int pieces = 0;                // writes of pending text (the mark not counted)
    std::vector<uint32_t> sleeps;

    // Windows' codes, as the Win32 glue reports them.
    static constexpr uint32_t PathNotFound = 3;
    static constexpr uint32_t AccessDenied = 5;
    static constexpr uint32_t SharingViolation = 32;
    static constexpr uint32_t DiskFull = 112;

    LogOpenResult OpenExclusive(uint32_t* systemError) override {
        ++opens;
        *systemError = !folderExists ? PathNotFound : accessDenied ? AccessDenied : 0;
        if (*systemError != 0) return LogOpenResult::Failed;
        if (heldForever || static_cast<int32_t>(heldUntil - now) > 0) {
            *systemError = SharingViolation;
            return LogOpenResult::Busy;
        }
        open_ = true;
        return LogOpenResult::Opened;
    }
    int64_t SeekToEnd() override { return seekFails ? -1 : static_cast<int64_t>(contents.size()); }
    bool Write(const uint8_t* bytes, uint32_t count, uint32_t* systemError) override {
        if (diskFull) {
            *systemError = DiskFull;
            return false;
        }
        const std::string piece(reinterpret_cast<const char*>(bytes), count);
        if (piece != "\xEF\xBB\xBF") ++pieces;
        contents += piece;
        return true;
    }
    void Close() override { open_ = false; }
    uint32_t TickCount() override { return now; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    bool IsOpen() const { return open_; }

private:
    bool open_ = false;
};

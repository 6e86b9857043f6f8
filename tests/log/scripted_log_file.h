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
    uint32_t now = 1000;           // the clock, advanced only by Sleep
    uint32_t heldUntil = 0;        // another program holds the file while now < heldUntil
    bool heldForever = false;
    bool seekFails = false;
    int opens = 0;
    int pieces = 0;                // writes of pending text (the mark not counted)
    std::vector<uint32_t> sleeps;

    LogOpenResult OpenExclusive() override {
        ++opens;
        if (!folderExists) return LogOpenResult::PathNotFound;
        if (heldForever || static_cast<int32_t>(heldUntil - now) > 0) return LogOpenResult::Failed;
        open_ = true;
        return LogOpenResult::Opened;
    }
    int64_t SeekToEnd() override { return seekFails ? -1 : static_cast<int64_t>(contents.size()); }
    void Write(const uint8_t* bytes, uint32_t count) override {
        const std::string piece(reinterpret_cast<const char*>(bytes), count);
        if (piece != "\xEF\xBB\xBF") ++pieces;
        contents += piece;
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

#include "log/result_log.h"

#include <cstring>

namespace {

const uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Opens the log, retrying what may pass. False when the text is to be given up.
bool OpenForFlush(LogFileSystem& system) {
    const uint32_t start = system.TickCount();
    for (;;) {
        const LogOpenResult result = system.OpenExclusive();
        if (result == LogOpenResult::Opened) return true;
        if (result == LogOpenResult::PathNotFound) return false;
        const uint32_t now = system.TickCount();
        if (static_cast<int32_t>(now - start) >= static_cast<int32_t>(LogGiveUpMs)) return false;
        // The spread keeps two programs that wait for the same file from retrying in step.
        system.Sleep(now % 100 + 50);
    }
}

}  // namespace

void FlushPendingText(uint8_t* pending, int32_t& pendingBytes, LogFileSystem& system) {
    if (pendingBytes == 0) return;
    if (OpenForFlush(system)) {
        const int64_t end = system.SeekToEnd();
        // Without a known end, writing would start over the beginning of the file.
        if (end >= 0) {
            if (end == 0) system.Write(ByteOrderMark, sizeof(ByteOrderMark));
            system.Write(pending, static_cast<uint32_t>(pendingBytes));
        }
        system.Close();
    }
    pendingBytes = 0;
}

void AddPendingLine(uint8_t* pending, int32_t& pendingBytes, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system) {
    if (static_cast<int64_t>(pendingBytes) + length > LogPendingCapacity && canFlush) {
        FlushPendingText(pending, pendingBytes, system);
    }
    if (static_cast<int64_t>(pendingBytes) + length > LogPendingCapacity) return;
    memcpy(pending + pendingBytes, line, length);
    pendingBytes += static_cast<int32_t>(length);
}

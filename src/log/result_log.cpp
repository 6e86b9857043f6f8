#include "log/result_log.h"

#include <algorithm>
#include <cstring>

namespace {

const uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

bool Elapsed(uint32_t since, uint32_t now, uint32_t span) {
    return static_cast<int32_t>(now - since) >= static_cast<int32_t>(span);
}

FlushOutcome GiveUp(int32_t& pendingBytes, LogFlushState& state, uint32_t systemError) {
    pendingBytes = 0;
    state.held = false;
    state.failure = systemError;
    state.failureUntold = true;
    return FlushOutcome::GivenUp;
}

}  // namespace

FlushOutcome FlushPendingText(uint8_t* pending, int32_t& pendingBytes, LogFileSystem& system, LogFlushState& state,
                              uint32_t budgetMs) {
    if (pendingBytes == 0) return FlushOutcome::Written;
    const uint32_t start = system.TickCount();
    for (;;) {
        uint32_t error = 0;
        const LogOpenResult result = system.OpenExclusive(&error);
        if (result == LogOpenResult::Failed) return GiveUp(pendingBytes, state, error);
        if (result == LogOpenResult::Opened) break;
        const uint32_t now = system.TickCount();
        if (!state.held) {
            state.held = true;
            state.heldSince = now;
        }
        if (Elapsed(state.heldSince, now, LogGiveUpMs)) return GiveUp(pendingBytes, state, error);
        if (Elapsed(start, now, budgetMs)) return FlushOutcome::Kept;
        // The spread keeps two programs that wait for the same file from retrying in step;
        // no wait goes past this call's budget.
        const uint32_t left = budgetMs - static_cast<uint32_t>(now - start);
        system.Sleep(std::min(now % 100 + 50, left));
    }
    state.held = false;
    const int64_t end = system.SeekToEnd();
    uint32_t error = 0;
    // Without a known end, writing would start over the beginning of the file.
    bool written = end >= 0;
    if (written && end == 0) written = system.Write(ByteOrderMark, sizeof(ByteOrderMark), &error);
    if (written) written = system.Write(pending, static_cast<uint32_t>(pendingBytes), &error);
    system.Close();
    if (!written) return GiveUp(pendingBytes, state, error != 0 ? error : LogLineDropped);
    pendingBytes = 0;
    return FlushOutcome::Written;
}

void AddPendingLine(uint8_t* pending, int32_t& pendingBytes, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system, LogFlushState& state, uint32_t budgetMs) {
    if (static_cast<int64_t>(pendingBytes) + length > LogPendingCapacity && canFlush) {
        FlushPendingText(pending, pendingBytes, system, state, budgetMs);
    }
    if (static_cast<int64_t>(pendingBytes) + length > LogPendingCapacity) {
        if (canFlush) {
            state.failure = LogLineDropped;
            state.failureUntold = true;
        }
        return;
    }
    memcpy(pending + pendingBytes, line, length);
    pendingBytes += static_cast<int32_t>(length);
}

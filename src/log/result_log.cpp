/*
 * Collects encoded log lines in memory and appends them to a file that is opened exclusively, and
 * closed again, for each write. AddPendingLine numbers and stores a line and starts a flush when
 * the buffer fills; FlushPendingText writes the text, keeps it while the file is held elsewhere,
 * or gives it up. PendingLogText carries the bytes and line numbers, while LogFlushState carries
 * the hold and the account of lost lines from one call to the next. That account grows until
 * MarkLogLossTold clears it, so LogLossText has to be read first.
 */
#include "log/result_log.h"

#include <algorithm>

namespace {

const uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Longest piece of a lost line that the message quotes.
constexpr size_t QuotedLineBytes = 120;

// The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
// Spans must stay below 2^31, since a larger one turns negative in the cast and counts as elapsed
// at once.
bool Elapsed(uint32_t since, uint32_t now, uint32_t span) {
    return static_cast<int32_t>(now - since) >= static_cast<int32_t>(span);
}

std::string LineText(const uint8_t* begin, const uint8_t* end) {
    while (end > begin && (end[-1] == '\n' || end[-1] == '\r')) --end;
    return std::string(begin, end);
}

void RecordLost(LogLoss& loss, uint64_t number, const std::string& text) {
    // Several pieces may be lost out of order (a line that found no room, then the older
    // text given up): the account keeps the earliest and the latest by number.
    if (loss.lines == 0 || number < loss.firstNumber) {
        loss.firstNumber = number;
        loss.first = text;
    }
    if (loss.lines == 0 || number > loss.lastNumber) {
        loss.lastNumber = number;
        loss.last = text;
    }
    ++loss.lines;
}

void RecordLostText(LogLoss& loss, const PendingLogText& pending) {
    if (pending.storedLines == 0) return;
    const uint8_t* begin = pending.bytes.data();
    const uint8_t* end = begin + pending.bytes.size();
    const uint8_t* firstEnd = std::find(begin, end, '\n');
    if (firstEnd != end) ++firstEnd;
    RecordLost(loss, pending.firstLine, LineText(begin, firstEnd));
    if (pending.storedLines == 1) return;
    // The last line starts after the line end before the final one.
    const uint8_t* lastBegin = end;
    if (lastBegin > begin && lastBegin[-1] == '\n') --lastBegin;
    while (lastBegin > begin && lastBegin[-1] != '\n') --lastBegin;
    RecordLost(loss, pending.firstLine + pending.storedLines - 1, LineText(lastBegin, end));
    // The two calls above counted the first and last line, so only those between are added: for 5
    // stored lines, 2 + 3.
    loss.lines += pending.storedLines - 2;
}

void Emptied(PendingLogText& pending) {
    // Added before the clear, while the size is still known; positions handed out by
    // PendingTextPosition stay comparable because this total never goes back.
    pending.bytesGone += pending.bytes.size();
    pending.bytes.clear();
    // What a long hold made grow is given back; the usual size stays.
    if (pending.bytes.capacity() > 2 * LogPendingCapacity) {
        pending.bytes.shrink_to_fit();
        pending.bytes.reserve(LogPendingCapacity);
    }
    pending.firstLine = pending.nextLine;
    pending.storedLines = 0;
    // With the buffer empty, whether written or given up, new lines are accepted again.
    pending.overflowing = false;
}

FlushOutcome GiveUp(PendingLogText& pending, LogFlushState& state, uint32_t systemError) {
    GiveUpPendingText(pending, state, systemError);
    return FlushOutcome::GivenUp;
}

std::string Quoted(const std::string& line) {
    std::string text = line;
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (text.size() > QuotedLineBytes) {
        // Index 120 is the first byte to go. If it is a UTF-8 continuation byte, the cut moves
        // back to the start of its character: a three-byte character starting at 119 is dropped
        // whole.
        size_t cut = QuotedLineBytes;
        while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        text.resize(cut);
        text += "...";
    }
    return "\"" + text + "\"";
}

}  // namespace

// The lines have to be recorded before Emptied clears their bytes. Ending the hold here gives the
// next text a full giveUpMs of its own.
void GiveUpPendingText(PendingLogText& pending, LogFlushState& state, uint32_t systemError) {
    RecordLostText(state.lost, pending);
    Emptied(pending);
    state.held = false;
    state.failure = systemError;
    state.failureUntold = true;
}

// Two clocks run here: budgetMs limits this call, while giveUpMs counts from heldSince, which
// outlasts the call. A budget of 0 makes one attempt and returns Kept if the file is held. Only
// Kept leaves text in the buffer.
FlushOutcome FlushPendingText(PendingLogText& pending, LogFileSystem& system, LogFlushState& state,
                              uint32_t budgetMs, uint32_t giveUpMs) {
    if (pending.bytes.empty()) return FlushOutcome::Written;
    const uint32_t start = system.TickCount();
    for (;;) {
        uint32_t error = 0;
        const LogOpenResult result = system.OpenExclusive(&error);
        if (result == LogOpenResult::Failed) return GiveUp(pending, state, error);
        if (result == LogOpenResult::Opened) break;
        const uint32_t now = system.TickCount();
        if (!state.held) {
            // Set at the first refusal only, so that several short calls add up to one hold.
            state.held = true;
            state.heldSince = now;
        }
        state.lastHeldTry = now;
        // Tested before the budget, so a hold that has lasted too long is given up even when this
        // call's time is also over.
        if (giveUpMs != LogKeepWhileHeld && Elapsed(state.heldSince, now, giveUpMs)) {
            return GiveUp(pending, state, error);
        }
        if (Elapsed(start, now, budgetMs)) return FlushOutcome::Kept;
        // The spread keeps two programs that wait for the same file from retrying in step;
        // no wait goes past this call's budget.
        const uint32_t left = budgetMs - static_cast<uint32_t>(now - start);
        // The wait is 50 to 149 ms, capped by what is left: at tick 1230, with a start of 1200 and
        // a budget of 100, it would be 80 but becomes 70.
        system.Sleep(std::min(now % 100 + 50, left));
    }
    state.held = false;
    const int64_t end = system.SeekToEnd();
    uint32_t error = 0;
    // Without a known end, writing would start over the beginning of the file.
    bool written = end >= 0;
    // The mark belongs only at the very start of the file, so it is written just when the file is
    // empty.
    if (written && end == 0) written = system.Write(ByteOrderMark, sizeof(ByteOrderMark), &error);
    if (written) written = system.Write(pending.bytes.data(), static_cast<uint32_t>(pending.bytes.size()), &error);
    system.Close();
    // A failed seek leaves error at 0, and LogLineDropped then stands in as the failure code.
    if (!written) return GiveUp(pending, state, error != 0 ? error : LogLineDropped);
    Emptied(pending);
    return FlushOutcome::Written;
}

void AddPendingLine(PendingLogText& pending, const uint8_t* line, uint32_t length, bool canFlush,
                    LogFileSystem& system, LogFlushState& state, uint32_t budgetMs, uint32_t giveUpMs) {
    const uint64_t number = pending.nextLine++;
    // Passing LogPendingCapacity only prompts a flush. While the file is held, attempts are spaced
    // by LogRetryMs, or each further line could wait out the whole budget. The outcome needs no
    // check, as the test below looks at the room that is left.
    if (pending.bytes.size() + length > LogPendingCapacity && canFlush &&
        (!state.held || Elapsed(state.lastHeldTry, system.TickCount(), LogRetryMs))) {
        FlushPendingText(pending, system, state, budgetMs, giveUpMs);
    }
    if (pending.overflowing || pending.bytes.size() + length > LogKeepCapacity) {
        // Later lines are lost with this one, so that what reaches the file has no hole.
        pending.overflowing = true;
        RecordLost(state.lost, number, LineText(line, line + length));
        state.failure = LogLineDropped;
        state.failureUntold = true;
        return;
    }
    // A flush just above has set firstLine to nextLine, which is already one past this line, so it
    // is set again from the line's own number.
    if (pending.storedLines == 0) pending.firstLine = number;
    pending.bytes.insert(pending.bytes.end(), line, line + length);
    ++pending.storedLines;
}

uint64_t PendingTextPosition(const PendingLogText& pending) { return pending.bytesGone + pending.bytes.size(); }

// Cuts the buffer back to a position taken earlier from PendingTextPosition. With 1000 bytes gone
// and 80 stored, position 1050 keeps 50 and drops 30; one below 1000 returns false and changes
// nothing, as that text has left the buffer. A position past the end removes nothing.
bool TakeBackPendingText(PendingLogText& pending, uint64_t position) {
    if (position < pending.bytesGone) return false;
    const uint64_t keep = std::min<uint64_t>(position - pending.bytesGone, pending.bytes.size());
    // Counted before the resize, while the line ends being removed are still there.
    const uint64_t removed = static_cast<uint64_t>(
        std::count(pending.bytes.begin() + static_cast<std::ptrdiff_t>(keep), pending.bytes.end(), '\n'));
    pending.bytes.resize(keep);
    pending.storedLines -= std::min(removed, pending.storedLines);
    return true;
}

std::string LogLossText(const LogLoss& loss) {
    if (loss.lines == 0) return std::string();
    if (loss.lines == 1) return "1 line was lost: " + Quoted(loss.first) + ".";
    return std::to_string(loss.lines) + " lines were lost, from " + Quoted(loss.first) + " to " + Quoted(loss.last) +
           ".";
}

// The failure code itself stays readable; only the mark that it is untold and the account are
// reset.
void MarkLogLossTold(LogFlushState& state) {
    state.failureUntold = false;
    state.lost = LogLoss{};
}

/*
 * Runs the log's pending-text functions against a scripted file whose clock, holds and faults the
 * tests set by hand, so hours of waiting take no real time. Lines enter through Add, wait in
 * memory, and reach file.contents through Flush or through an Add whose line would not fit. The
 * text, the LogFlushState and file.now carry over from call to call, so the order of adds, flushes
 * and clock moves is part of each scenario. Some tests play a caller that may sleep between tries,
 * others one that must return at once and try again later.
 */
#include "log/result_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log/scripted_log_file.h"

namespace {

// The UTF-8 byte order mark. It is expected only where a flush finds the file empty, never between
// two flushes' text.
const std::string Bom = "\xEF\xBB\xBF";

// Keeps together what has to survive between calls: the collected text, the memory of a held file
// and of losses, and the two time limits. Each scenario needs a fresh one, because the state
// outlives a flush.
struct PendingStore {
    PendingLogText text;
    LogFlushState state{};
    uint32_t budget = LogGiveUpMs;  // a caller that may wait (velmora-cli at its end); the window never does
    // How long the file may stay held, counted across flushes, before the text is dropped; budget
    // limits the waiting inside a single call.
    uint32_t giveUp = LogGiveUpMs;

    // Can flush as well as store: when the line would not fit and canFlush is true, the older text
    // goes to the file first, so a plain Add may open the file and change the state. The line must
    // bring its own line end.
    void Add(const std::string& line, ScriptedLogFile& file, bool canFlush = true) {
        AddPendingLine(text, reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()),
                       canFlush, file, state, budget, giveUp);
    }
    FlushOutcome Flush(ScriptedLogFile& file) { return FlushPendingText(text, file, state, budget, giveUp); }
    std::string Text() const { return std::string(text.bytes.begin(), text.bytes.end()); }
    size_t Count() const { return text.bytes.size(); }
};

TEST(ResultLogFlush, NewFileStartsWithTheMarkAndLaterFlushesOnlyAppend) {
    ScriptedLogFile file;
    PendingStore pending;
    pending.Add("[Test Start a]\r\n", file);
    pending.Add("result: 2KB/s\r\n", file);
    EXPECT_EQ(file.opens, 0) << "lines are collected, not written";
    pending.Flush(file);
    EXPECT_EQ(file.contents, Bom + "[Test Start a]\r\nresult: 2KB/s\r\n");
    EXPECT_EQ(pending.Count(), 0u);
    // The file is closed again after the flush, not kept open for the next one.
    EXPECT_FALSE(file.IsOpen());

    pending.Add("[Test Stop b]\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, Bom + "[Test Start a]\r\nresult: 2KB/s\r\n[Test Stop b]\r\n");
}

TEST(ResultLogFlush, ExistingTextGetsNoMarkAndIsNeverOverwritten) {
    ScriptedLogFile file;
    file.contents = "kept by the user\r\n";
    PendingStore pending;
    pending.Add("line\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, "kept by the user\r\nline\r\n");
}

TEST(ResultLogFlush, DeletedFileIsCreatedAgainWithTheMark) {
    ScriptedLogFile file;
    PendingStore pending;
    pending.Add("one\r\n", file);
    pending.Flush(file);
    // Whether the mark is written depends on what the file holds at that moment, not on whether
    // this store has written to it before.
    file.contents.clear();  // deleted between flushes
    pending.Add("two\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, Bom + "two\r\n");
}

TEST(ResultLogFlush, FailuresThatNoRetryCuresGiveUpAtOnceAndAreToldOnce) {
    struct FailureCase {
        const char* name;
        void (*arrange)(ScriptedLogFile&);
        uint32_t error;
    };
    // Each row sets a single fault. The seek fault is reported as LogLineDropped, the others with
    // the scripted file's own error code.
    const FailureCase cases[] = {
        {"missing folder", [](ScriptedLogFile& f) { f.folderExists = false; }, ScriptedLogFile::PathNotFound},
        {"access denied", [](ScriptedLogFile& f) { f.accessDenied = true; }, ScriptedLogFile::AccessDenied},
        {"disk full", [](ScriptedLogFile& f) { f.diskFull = true; }, ScriptedLogFile::DiskFull},
        {"unknown end", [](ScriptedLogFile& f) { f.seekFails = true; }, LogLineDropped},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLogFile file;
        c.arrange(file);
        PendingStore pending;
        pending.Add("lost\r\n", file);
        EXPECT_EQ(pending.Flush(file), FlushOutcome::GivenUp);
        EXPECT_EQ(file.opens, 1);
        // The store has its default budget here and would be allowed to wait, so the single open
        // and the lack of sleeps show that these errors are not treated like a held file.
        EXPECT_TRUE(file.sleeps.empty());
        EXPECT_EQ(file.contents, "");
        EXPECT_EQ(pending.Count(), 0u);
        EXPECT_EQ(pending.state.failure, c.error);
        EXPECT_TRUE(pending.state.failureUntold);
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(ResultLogFlush, TheWindowNeverWaitsAndKeepsTheTextOfAHeldFile) {
    ScriptedLogFile file;
    file.heldUntil = file.now + 1000;
    PendingStore pending;
    pending.budget = LogNoWait;
    pending.Add("kept\r\n", file);
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);
    EXPECT_TRUE(file.sleeps.empty());
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(pending.Text(), "kept\r\n");
    // Keeping text is not a failure: nothing is reported while the lines can still be written.
    EXPECT_EQ(pending.state.failure, 0u);

    // Once the other program lets go, the next flush writes it, in order with what came since.
    file.now = file.heldUntil;
    pending.Add("later\r\n", file);
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Written);
    EXPECT_EQ(file.contents, Bom + "kept\r\nlater\r\n");
    EXPECT_FALSE(pending.state.held);
}

TEST(ResultLogFlush, AFileHeldForThreeMinutesAcrossShortFlushesIsGivenUp) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending;
    pending.budget = LogNoWait;
    pending.Add("lost\r\n", file);
    const uint32_t firstHeld = file.now;
    FlushOutcome outcome = FlushOutcome::Kept;
    // No single flush waits, so the limit can only be reached because the state remembers when the
    // file was first found held.
    while (outcome == FlushOutcome::Kept) {
        outcome = pending.Flush(file);
        file.now += 1000;  // the window's next try, a second later
        // Ends the test instead of looping forever should the limit not take effect; the margin
        // allows five more tries.
        ASSERT_LT(file.now - firstHeld, LogGiveUpMs + 5000) << "never given up";
    }
    EXPECT_EQ(outcome, FlushOutcome::GivenUp);
    EXPECT_GE(file.now - firstHeld, LogGiveUpMs);
    EXPECT_EQ(pending.state.failure, ScriptedLogFile::SharingViolation);
    EXPECT_EQ(pending.Count(), 0u);
    EXPECT_EQ(LogLossText(pending.state.lost), "1 line was lost: \"lost\".");
}

TEST(ResultLogFlush, HeldFileIsRetriedUntilFreeThenGetsEverythingInOrder) {
    ScriptedLogFile file;
    file.heldUntil = file.now + 10000;
    PendingStore pending;
    pending.Add("first\r\n", file);
    pending.Add("second\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, Bom + "first\r\nsecond\r\n");
    EXPECT_GE(file.now, file.heldUntil);
    // At the longest sleep of 149 ms, 10,000 ms still take 68 sleeps, so this holds whatever
    // lengths are picked.
    EXPECT_GT(file.sleeps.size(), 10u);
    for (uint32_t ms : file.sleeps) {
        EXPECT_GE(ms, 50u);
        EXPECT_LE(ms, 149u);
    }
    // One sleep follows each refused open, and the last open succeeds without one.
    EXPECT_EQ(static_cast<size_t>(file.opens), file.sleeps.size() + 1);
}

TEST(ResultLogFlush, FileHeldForThreeMinutesIsGivenUpAndItsTextDropped) {
    // The clock is also placed just before its wrap: the limit is a signed difference.
    for (uint32_t start : {1000u, 0xFFFFFFFFu - 60000u}) {
        ScriptedLogFile file;
        file.now = start;
        file.heldForever = true;
        PendingStore pending;
        pending.Add("lost\r\n", file);
        pending.Flush(file);
        // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFF - 60000, a wait of
        // 180,000 ms leaves the clock at 119,999, and the difference is still 180,000.
        const uint32_t waited = file.now - start;
        // The margins on both sides are one longest sleep, since the wait can only end between
        // sleeps.
        EXPECT_GE(waited, LogGiveUpMs - 149) << start;
        EXPECT_LT(waited, LogGiveUpMs + 150) << start;
        EXPECT_EQ(file.contents, "") << start;
        EXPECT_EQ(pending.Count(), 0u) << start;
    }
}

TEST(ResultLogFlush, NothingPendingDoesNotTouchTheFile) {
    ScriptedLogFile file;
    PendingStore pending;
    pending.Flush(file);
    EXPECT_EQ(file.opens, 0);
}

TEST(ResultLogFlush, UnknownEndWritesNothingRatherThanOverwriteTheStart) {
    ScriptedLogFile file;
    file.contents = "old";
    file.seekFails = true;
    PendingStore pending;
    pending.Add("new\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, "old");
    // Unlike the text of a held file, this text is dropped, since trying again is not expected to
    // help.
    EXPECT_EQ(pending.Count(), 0u);
    EXPECT_FALSE(file.IsOpen());
}

// The number makes each line unique, so a lost, doubled or swapped line shows up when the whole
// text is compared. For example, n = 40 adds 40 % 37 = 3 letters.
std::string NumberedLine(int n) {
    std::string line = "result: " + std::to_string(n) + "KB/s\toffset: 1% 2KB";
    line.resize(line.size() + n % 37, 'x');  // lengths vary, so pieces end mid-way
    return line + "\r\n";
}

TEST(ResultLogPending, LongTestIsWrittenInPiecesEachBeforeTheLineThatWouldNotFit) {
    ScriptedLogFile file;
    PendingStore pending;
    std::string expected;
    for (int n = 0; n < 5000; ++n) {
        const std::string line = NumberedLine(n);
        const size_t before = pending.Count();
        pending.Add(line, file);
        // Add flushes under this same condition: a line that fills the store exactly still goes
        // in, one byte more sends the older text out first.
        if (before + line.size() > LogPendingCapacity) {
            EXPECT_EQ(pending.Text(), line) << "flushed just before line " << n;
            EXPECT_EQ(file.contents, Bom + expected) << n;
        }
        // Must come after the check above: at that point the file holds the lines before n, while
        // line n is still pending.
        expected += line;
    }
    pending.Flush(file);
    EXPECT_GE(file.pieces, 3);
    EXPECT_EQ(file.contents, Bom + expected);
}

TEST(ResultLogPending, ExactlyFullStoreIsNotFlushedEarly) {
    ScriptedLogFile file;
    PendingStore pending;
    const std::string line(1024, 'a');
    // Fills the store to the last byte, which works only while the capacity is a multiple of
    // 1,024.
    for (uint32_t i = 0; i < LogPendingCapacity / 1024; ++i) pending.Add(line, file);
    EXPECT_EQ(pending.Count(), LogPendingCapacity);
    EXPECT_EQ(file.opens, 0);
    pending.Add("b", file);
    EXPECT_EQ(file.pieces, 1);
    EXPECT_EQ(pending.Text(), "b");
}

TEST(ResultLogPending, WithoutAPathTheTextStaysInMemoryAndTheFileIsNotTouched) {
    ScriptedLogFile file;
    PendingStore pending;
    const std::string line(1000, 'a');
    for (int i = 0; i < 100; ++i) pending.Add(line, file, /*canFlush=*/false);
    EXPECT_EQ(pending.Count(), 100000u);
    EXPECT_EQ(file.opens, 0);
}

// One test's lines as the window adds them, a slot (500 ms) apart.
std::string AddTest(PendingStore& pending, ScriptedLogFile& file, const std::string& name, int results) {
    std::string lines = "[Test Start " + name + "]\tdrive: x\r\n";
    for (int n = 0; n < results; ++n) lines += NumberedLine(n);
    lines += "[Test Stop " + name + "]\terrors: 0\taverage: 1.0 MB\r\n";
    // Cuts the text after each line end and adds the pieces one by one, so the store counts
    // results + 2 lines. The joined text is returned for comparing with the file.
    size_t from = 0;
    for (size_t end; (end = lines.find("\r\n", from)) != std::string::npos; from = end + 2) {
        pending.Add(lines.substr(from, end + 2 - from), file);
        file.now += 500;
    }
    return lines;
}

// The window's log: never waits, keeps a held file's text for as long as logging is on.
PendingStore WindowStore() {
    PendingStore pending;
    pending.budget = LogNoWait;
    // Lifts the time limit on a held file; text is then lost only when the store is full or the
    // caller gives it up.
    pending.giveUp = LogKeepWhileHeld;
    return pending;
}

TEST(ResultLogHeldFile, TwoTestsWhileTheFileIsHeldReachItInOrderOnceItIsFree) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending = WindowStore();
    const std::string first = AddTest(pending, file, "1", 3);
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);  // the first test's stop
    file.now += 10 * 60 * 1000;                          // long after the program used to give up
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);  // the retry timer
    const std::string second = AddTest(pending, file, "2", 3);
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);
    file.heldForever = false;
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Written);
    EXPECT_EQ(file.contents, Bom + first + second);
    EXPECT_TRUE(file.sleeps.empty());
    EXPECT_FALSE(pending.state.failureUntold);
}

TEST(ResultLogHeldFile, AStoreThatFillsNeverWaitsKeepsWhatFitsAndNamesWhatWasLost) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending = WindowStore();
    std::string kept;
    std::vector<std::string> lost;
    int n = 0;
    while (lost.size() < 50) {
        // Long lines, so that the store fills after a few thousand of them.
        std::string line = "result: " + std::to_string(n++) + "KB/s\t";
        line.resize(1000 + n % 7, 'x');
        line += "\r\n";
        // Worked out before Add changes the count. Once a line has been lost, later ones are lost
        // too, even a shorter one that would still fit, so the kept text has no gap in the middle.
        const bool fits = lost.empty() && pending.Count() + line.size() <= LogKeepCapacity;
        pending.Add(line, file);
        file.now += 500;
        if (fits) {
            kept += line;
        } else {
            lost.push_back(line.substr(0, line.size() - 2));
        }
    }
    EXPECT_TRUE(file.sleeps.empty()) << "the window thread never waits for the log";
    // Lines come 500 ms apart, so n lines last n / 2 seconds; the extra one is the first try.
    EXPECT_LE(file.opens, n / 2 + 1) << "a held file is tried once a second at most";
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(pending.Text() == kept) << "what fits is kept, in order";
    EXPECT_TRUE(pending.state.failureUntold);
    EXPECT_EQ(pending.state.failure, LogLineDropped);
    EXPECT_EQ(pending.state.lost.lines, lost.size());
    // Builds the expected quote: tabs become spaces and the line is cut at 120 bytes. These lines
    // have at least 1,000, so the dots are always there.
    auto quoted = [](std::string line) {
        std::replace(line.begin(), line.end(), '\t', ' ');
        return "\"" + line.substr(0, 120) + "...\"";
    };
    EXPECT_EQ(LogLossText(pending.state.lost),
              "50 lines were lost, from " + quoted(lost.front()) + " to " + quoted(lost.back()) + ".");

    // Free again: the next try writes what was kept, and lines are kept again from then on.
    file.heldForever = false;
    // Without this step the Add below could fall within the retry pause and leave the file
    // untried.
    file.now += LogRetryMs;
    pending.Add("after\r\n", file);
    EXPECT_TRUE(file.contents == Bom + kept);
    // Add flushes before it stores, so its own line is not part of what was just written.
    EXPECT_EQ(pending.Text(), "after\r\n");
}

TEST(ResultLogHeldFile, TextGivenUpAtTheEndIsNamedFromItsFirstLineToItsLast) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending = WindowStore();
    AddTest(pending, file, "1", 2);
    AddTest(pending, file, "2", 2);
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);
    GiveUpPendingText(pending.text, pending.state, ScriptedLogFile::SharingViolation);  // logging switched off
    EXPECT_EQ(pending.Count(), 0u);
    // Each AddTest call gives a start line, two results and a stop line, so two calls make 8.
    EXPECT_EQ(pending.state.lost.lines, 8u);
    EXPECT_EQ(LogLossText(pending.state.lost),
              "8 lines were lost, from \"[Test Start 1] drive: x\" to \"[Test Stop 2] errors: 0 average: 1.0 MB\".");
    MarkLogLossTold(pending.state);
    EXPECT_FALSE(pending.state.failureUntold);
    EXPECT_EQ(LogLossText(pending.state.lost), "") << "told once";
}

TEST(ResultLogHeldFile, LossTextQuotesLinesAMessageCanShow) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string text;
    };
    const std::string chinese = "\xE8\xAF\xBB";  // three bytes
    std::string longLine;
    while (longLine.size() < 119) longLine += "a";
    // The character takes bytes 120 to 122, so the quote has to stop after 119 bytes rather than
    // keep a third of it.
    longLine += chinese + "tail";  // the cut at 120 bytes falls inside the character
    const Case cases[] = {
        {"none", {}, ""},
        {"one", {"blocksize: 64KB\r\n"}, "1 line was lost: \"blocksize: 64KB\"."},
        {"tabs", {"a\tb\r\n", "c\td\r\n"}, "2 lines were lost, from \"a b\" to \"c d\"."},
        {"long", {longLine + "\r\n"}, "1 line was lost: \"" + longLine.substr(0, 119) + "...\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLogFile file;
        // Makes the flush give up at once, which turns the pending lines into losses without any
        // waiting.
        file.accessDenied = true;
        PendingStore pending;
        for (const std::string& line : c.lines) pending.Add(line, file);
        pending.Flush(file);
        EXPECT_EQ(LogLossText(pending.state.lost), c.text);
    }
}

TEST(ResultLogTakeBack, ATestThatNeverRanTakesItsLinesBackOnlyWhileTheyWait) {
    struct Case {
        const char* name;
        bool startLineWritten;  // the file was free for a flush after the start line
        bool taken;
        std::string left;       // pending afterwards
        std::string written;
    };
    const Case cases[] = {
        {"still pending", false, true, "earlier\r\n", ""},
        {"already out", true, false, "blocksize: 64KB\r\n", Bom + "earlier\r\n[Test Start a]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLogFile file;
        file.heldForever = true;
        PendingStore pending = WindowStore();
        pending.Add("earlier\r\n", file);
        // Marks the place before the start line; taking back removes what was added from here on
        // and leaves "earlier" alone.
        const uint64_t start = PendingTextPosition(pending.text);
        pending.Add("[Test Start a]\r\n", file);
        file.heldForever = !c.startLineWritten;
        pending.Flush(file);
        pending.Add("blocksize: 64KB\r\n", file);
        // Refused once the start line has been written, and then the later line stays pending:
        // either all the lines go or none.
        EXPECT_EQ(TakeBackPendingText(pending.text, start), c.taken);
        EXPECT_EQ(pending.Text(), c.left);
        EXPECT_EQ(file.contents, c.written);
    }
}

TEST(ResultLogTakeBack, TakenBackLinesLeaveNoTraceInTheFileOrInALaterLoss) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending = WindowStore();
    AddTest(pending, file, "1", 1);
    const uint64_t start = PendingTextPosition(pending.text);
    pending.Add("[Test Start never]\r\n", file);
    ASSERT_TRUE(TakeBackPendingText(pending.text, start));
    GiveUpPendingText(pending.text, pending.state, ScriptedLogFile::SharingViolation);
    // Only the first test's start, result and stop lines count; the line taken back is neither
    // counted nor named as the last one.
    EXPECT_EQ(pending.state.lost.lines, 3u);
    // The state keeps the line with its tabs; they become spaces only in LogLossText.
    EXPECT_EQ(pending.state.lost.last, "[Test Stop 1]\terrors: 0\taverage: 1.0 MB");
}

}  // namespace

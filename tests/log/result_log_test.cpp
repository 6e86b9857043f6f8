#include "log/result_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log/scripted_log_file.h"

namespace {

const std::string Bom = "\xEF\xBB\xBF";

struct PendingStore {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(LogPendingCapacity);
    int32_t count = 0;
    LogFlushState state{};
    uint32_t budget = LogGiveUpMs;  // a caller that may wait (velmora-cli); the window passes less

    void Add(const std::string& line, ScriptedLogFile& file, bool canFlush = true) {
        AddPendingLine(bytes.data(), count, reinterpret_cast<const uint8_t*>(line.data()),
                       static_cast<uint32_t>(line.size()), canFlush, file, state, budget);
    }
    FlushOutcome Flush(ScriptedLogFile& file) { return FlushPendingText(bytes.data(), count, file, state, budget); }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), count); }
};

TEST(ResultLogFlush, NewFileStartsWithTheMarkAndLaterFlushesOnlyAppend) {
    ScriptedLogFile file;
    PendingStore pending;
    pending.Add("[Test Start a]\r\n", file);
    pending.Add("result: 2KB/s\r\n", file);
    EXPECT_EQ(file.opens, 0) << "lines are collected, not written";
    pending.Flush(file);
    EXPECT_EQ(file.contents, Bom + "[Test Start a]\r\nresult: 2KB/s\r\n");
    EXPECT_EQ(pending.count, 0);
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
        EXPECT_TRUE(file.sleeps.empty());
        EXPECT_EQ(file.contents, "");
        EXPECT_EQ(pending.count, 0);
        EXPECT_EQ(pending.state.failure, c.error);
        EXPECT_TRUE(pending.state.failureUntold);
        EXPECT_FALSE(file.IsOpen());
    }
}

TEST(ResultLogFlush, TheWindowWaitsAtMostItsBudgetAndKeepsTheTextOfAHeldFile) {
    ScriptedLogFile file;
    file.heldUntil = file.now + 1000;
    PendingStore pending;
    pending.budget = LogWindowWaitMs;
    pending.Add("kept\r\n", file);
    const uint32_t start = file.now;
    EXPECT_EQ(pending.Flush(file), FlushOutcome::Kept);
    EXPECT_LE(file.now - start, LogWindowWaitMs);
    EXPECT_EQ(pending.Text(), "kept\r\n");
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
    pending.budget = LogWindowWaitMs;
    pending.Add("lost\r\n", file);
    const uint32_t firstHeld = file.now;
    FlushOutcome outcome = FlushOutcome::Kept;
    while (outcome == FlushOutcome::Kept) {
        outcome = pending.Flush(file);
        file.now += 1000;  // the window's next try, a second later
        ASSERT_LT(file.now - firstHeld, LogGiveUpMs + 5000) << "never given up";
    }
    EXPECT_EQ(outcome, FlushOutcome::GivenUp);
    EXPECT_GE(file.now - firstHeld, LogGiveUpMs);
    EXPECT_EQ(pending.state.failure, ScriptedLogFile::SharingViolation);
    EXPECT_EQ(pending.count, 0);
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
    EXPECT_GT(file.sleeps.size(), 10u);
    for (uint32_t ms : file.sleeps) {
        EXPECT_GE(ms, 50u);
        EXPECT_LE(ms, 149u);
    }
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
        const uint32_t waited = file.now - start;
        EXPECT_GE(waited, LogGiveUpMs - 149) << start;
        EXPECT_LT(waited, LogGiveUpMs + 150) << start;
        EXPECT_EQ(file.contents, "") << start;
        EXPECT_EQ(pending.count, 0) << start;
    }
}

TEST(ResultLogFlush, NothingPendingDoesNotTouchTheFile) {
    ScriptedLogFile file;
    PendingStore pending;
    pending.Flush(file);
    EXPECT_EQ(file.opens, 0);
}

TEST(ResultLogPending, ALineThatFindsTheStoreFullOfTextForAHeldFileIsDroppedAndTold) {
    ScriptedLogFile file;
    file.heldForever = true;
    PendingStore pending;
    pending.budget = LogWindowWaitMs;
    const std::string line(1000, 'a');
    while (pending.count + 1000 <= LogPendingCapacity) pending.Add(line, file);
    pending.Add(line, file);
    EXPECT_EQ(pending.count, LogPendingCapacity / 1000 * 1000) << "what was collected is kept";
    EXPECT_EQ(pending.state.failure, LogLineDropped);
    EXPECT_TRUE(pending.state.failureUntold);
}

TEST(ResultLogFlush, UnknownEndWritesNothingRatherThanOverwriteTheStart) {
    ScriptedLogFile file;
    file.contents = "old";
    file.seekFails = true;
    PendingStore pending;
    pending.Add("new\r\n", file);
    pending.Flush(file);
    EXPECT_EQ(file.contents, "old");
    EXPECT_EQ(pending.count, 0);
    EXPECT_FALSE(file.IsOpen());
}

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
        const int32_t before = pending.count;
        pending.Add(line, file);
        if (before + static_cast<int64_t>(line.size()) > LogPendingCapacity) {
            EXPECT_EQ(pending.Text(), line) << "flushed just before line " << n;
            EXPECT_EQ(file.contents, Bom + expected) << n;
        }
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
    for (int i = 0; i < LogPendingCapacity / 1024; ++i) pending.Add(line, file);
    EXPECT_EQ(pending.count, LogPendingCapacity);
    EXPECT_EQ(file.opens, 0);
    pending.Add("b", file);
    EXPECT_EQ(file.pieces, 1);
    EXPECT_EQ(pending.Text(), "b");
}

TEST(ResultLogPending, LineThatCannotBeFlushedAwayIsDroppedNotWrittenPastTheStore) {
    ScriptedLogFile file;
    PendingStore pending;
    const std::string line(1000, 'a');
    while (pending.count + 1000 <= LogPendingCapacity) pending.Add(line, file);
    const std::string before = pending.Text();
    pending.Add(line, file, /*canFlush=*/false);
    EXPECT_EQ(pending.Text(), before);
    EXPECT_EQ(file.opens, 0);
}

}  // namespace

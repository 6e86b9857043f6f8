#include "ui/write_questions.h"

#include <gtest/gtest.h>

namespace {

// /DESTROYDATA answers the questions of the test the command line starts, and of no test
// started from the window afterwards, on a file or a device alike. An unattended run asks
// nobody: a test of it that would ask is left unanswered instead.
TEST(QuestionsForWriteTest, DestroyDataCoversOnlyTheCommandLineTestAndAnUnattendedRunAsksNobody) {
    struct Case {
        const char* what;
        StartOrigin origin;
        bool destroyData;
        bool unattended;
        bool device;
        bool warn;
        bool askPhrase;
        bool unanswered;
    };
    const Case cases[] = {
        {"command line, switch, device", StartOrigin::CommandLine, true, false, true, false, false, false},
        {"command line, switch, file", StartOrigin::CommandLine, true, false, false, false, false, false},
        {"command line, device", StartOrigin::CommandLine, false, false, true, true, true, false},
        {"command line, file", StartOrigin::CommandLine, false, false, false, true, false, false},
        {"window after the switch, device", StartOrigin::Window, true, false, true, true, true, false},
        {"window after the switch, file", StartOrigin::Window, true, false, false, true, false, false},
        {"window, device", StartOrigin::Window, false, false, true, true, true, false},
        {"window, file", StartOrigin::Window, false, false, false, true, false, false},
        {"unattended, switch, device", StartOrigin::CommandLine, true, true, true, false, false, false},
        {"unattended, switch, file", StartOrigin::CommandLine, true, true, false, false, false, false},
        {"unattended, device", StartOrigin::CommandLine, false, true, true, false, false, true},
        {"unattended, file", StartOrigin::CommandLine, false, true, false, false, false, true},
        {"unattended, window after the switch", StartOrigin::Window, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        const WriteQuestions questions = QuestionsForWriteTest(c.origin, c.destroyData, c.unattended, c.device);
        EXPECT_EQ(questions.warn, c.warn) << c.what;
        EXPECT_EQ(questions.askPhrase, c.askPhrase) << c.what;
        EXPECT_EQ(questions.unanswered, c.unanswered) << c.what;
    }
}

}  // namespace

namespace {

// Every row the window lists that writes asks the write test's questions; the check
// writes the whole target, so it is no exception.
TEST(WritesTarget, EveryModeButReadWrites) {
    const struct {
        TestMode mode;
        bool writes;
    } cases[] = {
        {TestModeNone, false}, {Read, false}, {Write, true}, {WriteRead, true}, {WriteReadVerify, true}, {Check, true},
    };
    for (const auto& c : cases) EXPECT_EQ(WritesTarget(c.mode), c.writes) << "mode " << c.mode;
    for (const ModeChoice& choice : modeChoices) {
        EXPECT_EQ(WritesTarget(choice.mode), choice.mode != Read) << "row of mode " << choice.mode;
    }
}

TEST(UnansweredWriteTestText, TheSuiteSaysWhatItWouldDestroyAndBothWaysToRunIt) {
    EXPECT_EQ(UnansweredSuiteText(u"C:\\t.bin"),
              u"The suite writes: it would destroy what \"C:\\t.bin\" holds, and an unattended run (/x) asks nobody: "
              u"add /DESTROYDATA to run it, or /readonly for its read cells only. Nothing was written.");
}

}  // namespace

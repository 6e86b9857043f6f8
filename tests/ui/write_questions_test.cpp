#include "ui/write_questions.h"

#include <gtest/gtest.h>

namespace {

// /DESTROYDATA answers the questions of the test the command line starts, and of no test
// started from the window afterwards, on a file or a device alike.
TEST(QuestionsForWriteTest, DestroyDataCoversOnlyTheCommandLineTest) {
    struct Case {
        const char* what;
        StartOrigin origin;
        bool destroyData;
        bool device;
        bool warn;
        bool askPhrase;
    };
    const Case cases[] = {
        {"command line, switch, device", StartOrigin::CommandLine, true, true, false, false},
        {"command line, switch, file", StartOrigin::CommandLine, true, false, false, false},
        {"command line, device", StartOrigin::CommandLine, false, true, true, true},
        {"command line, file", StartOrigin::CommandLine, false, false, true, false},
        {"window after the switch, device", StartOrigin::Window, true, true, true, true},
        {"window after the switch, file", StartOrigin::Window, true, false, true, false},
        {"window, device", StartOrigin::Window, false, true, true, true},
        {"window, file", StartOrigin::Window, false, false, true, false},
    };
    for (const Case& c : cases) {
        const WriteQuestions questions = QuestionsForWriteTest(c.origin, c.destroyData, c.device);
        EXPECT_EQ(questions.warn, c.warn) << c.what;
        EXPECT_EQ(questions.askPhrase, c.askPhrase) << c.what;
    }
}

}  // namespace

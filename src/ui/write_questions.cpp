#include "ui/write_questions.h"

WriteQuestions QuestionsForWriteTest(StartOrigin origin, bool destroyDataGiven, bool targetIsDevice) {
    if (origin == StartOrigin::CommandLine && destroyDataGiven) return {false, false};
    // A file's test destroys only that file: the warning is enough.
    return {true, targetIsDevice};
}

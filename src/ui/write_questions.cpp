#include "ui/write_questions.h"

bool WritesTarget(TestMode mode) { return mode != Read && mode != TestModeNone; }

WriteQuestions QuestionsForWriteTest(StartOrigin origin, bool destroyDataGiven, bool unattended, bool targetIsDevice) {
    if (origin == StartOrigin::CommandLine && destroyDataGiven) return {false, false, false};
    // A run that ends by itself may be one nobody watches: a box would hold it for ever.
    if (unattended) return {false, false, true};
    // A file's test destroys only that file: the warning is enough.
    return {true, targetIsDevice, false};
}

std::u16string UnansweredSuiteText(const std::u16string& target) {
    return u"The suite writes: it would destroy what \"" + target +
           u"\" holds, and an unattended run (/x) asks nobody: add /DESTROYDATA to run it, or /readonly for its read "
           u"cells only. Nothing was written.";
}

std::u16string UnansweredWriteTestText(const std::u16string& target) {
    return u"The write test would destroy what \"" + target +
           u"\" holds, and an unattended run (/x) asks nobody: add /DESTROYDATA to run it. Nothing was written.";
}

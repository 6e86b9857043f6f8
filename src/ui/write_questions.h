// What a write test asks before it starts. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "core/run_tables.h"

enum class StartOrigin : uint8_t {
    CommandLine,  // the test the program starts by itself after its first drive scan
    Window,       // any test started with the Start button
};

// Whether a test of `mode` writes its target, and so needs the consent of a write test:
// every mode but a read does, the whole-target check included.
bool WritesTarget(TestMode mode);

struct WriteQuestions {
    bool warn;       // the Yes/No warning naming the target
    bool askPhrase;  // the typed "DESTROY DATA"
    // An unattended run (/x) that would have to ask: nobody is there to answer, so the
    // test does not start and nothing is asked.
    bool unanswered;
};

// The questions for a write test on a target judged a device (`targetIsDevice`) or a file.
// /DESTROYDATA answers them for the command line's own test only: a test started later
// from the window asks as usual. An unattended run asks nothing: what it would ask makes
// it `unanswered` instead. The refusal of the disk that holds Windows is no question and
// holds for every write test, whatever the command line gave.
WriteQuestions QuestionsForWriteTest(StartOrigin origin, bool destroyDataGiven, bool unattended, bool targetIsDevice);

// Why an unattended write test of `target` did not start: it lacked /DESTROYDATA.
std::u16string UnansweredWriteTestText(const std::u16string& target);
// The same for the standard suite, whose write cells destroy what the target holds.
std::u16string UnansweredSuiteText(const std::u16string& target);

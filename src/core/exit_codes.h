// How an unattended run ends, the same for the Windows program and velmora-cli, so that a
// script can tell a clean test from one that could not run or that ran with errors.
#pragma once

enum RunExitCode : int {
    ExitTestClean = 0,       // the test ran and every pass succeeded
    ExitCannotRun = 1,       // the test could not run (target, log, refusal, engine)
    ExitUsage = 2,           // the command line is wrong (velmora-cli)
    ExitTestHadErrors = 3,   // the test ran, but passes failed: its figures count only the good ones
};

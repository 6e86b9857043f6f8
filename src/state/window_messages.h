// The program's own window messages. The worker and the drive scan talk to the main
// window only by posting these; wParam is always 0.
#pragma once

#include <cstdint>

#include "core/rate_sample.h"
#include "core/target_errors.h"

enum AppMessage : uint32_t {
    WM_RATE_SAMPLE = 0x8000,         // lParam: RateSample*, freed by the receiver
    WM_SCAN_DONE = 0x8001,           // the drive list is complete
    WM_BLOCK_SIZE_CHANGED = 0x8002,  // lParam: the new block size in bytes
    WM_ELEVATION_HINT = 0x8003,      // show the hint that some drives need elevation
    WM_TARGET_NOT_FOUND = 0x8004,    // the command-line target is not in the drive list
    WM_TARGET_OPEN_FAILED = 0x8005,  // lParam: why the test target cannot be tested: a system error code,
                                     // TargetTooSmallError or TargetNotAsAgreedError
    WM_START_COMMAND_LINE_TEST = 0x8006,  // the drive scan is done: start the command line's test
    WM_TEST_FINISHED = 0x8007,            // a timed test has run its duration; its samples came first
};

// Drives the engine's rolling passes pass by pass, for tests that look at what one pass did.
#pragma once

#include <cstdint>

#include "engine/pass_pipeline.h"

// Advances until `passes` more passes have been counted. Requests of the next pass may
// still be in flight afterwards.
inline void AdvanceUntilCounted(TransferOperations& transfers, TestRun& run, uint64_t passes = 1) {
    const uint64_t goal = run.pipeline.oldest + passes;
    while (run.pipeline.oldest < goal) AdvancePasses(transfers, run);
}

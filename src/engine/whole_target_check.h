// The whole-target check: a quick probe of scattered stamped blocks, then the target
// written once from the start position to its end and read back, every stamp judged.
// Portable.
#pragma once

#include "engine/engine_operations.h"
#include "engine/pass_pipeline.h"

// Prepares the probe of a check whose run has its target, start position and block size;
// the fill's blocks are the run's block size, on its streams.
void StartCheck(TestRun& run);

// One step of the check: one probe request, or what AdvancePasses does for the fill and
// its read-back; then on to the next phase when this one is through. The probe ends the
// check when its read-back found a bad block: it has its verdict in seconds.
void AdvanceCheck(TransferOperations& transfers, TestRun& run);

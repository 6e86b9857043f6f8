// Which requests of a read/write mix read. Each request's kind is a function of the run's
// seed, its pass and its lane alone, not of the order in which requests complete: lanes
// finish in whatever order the disk chooses, so a kind drawn from one running sequence at
// issue time would differ between two runs of the same seed. Portable.
#pragma once

#include <cstdint>

// True when the request of `lane` in pass `sequence` reads: with probability
// `readPercent` % (0 never, 100 always), the same answer for the same arguments on every
// platform and compiler.
bool MixDrawsRead(uint64_t seed, uint64_t sequence, uint32_t lane, uint32_t readPercent);

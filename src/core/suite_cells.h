// The standard suite: a fixed list of short tests (cells) that together describe a drive,
// each a normal test of the engine. Both front ends run the same list. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/run_tables.h"

struct SuiteCell {
    std::string name;         // ASCII and unique, e.g. "rnd 4K 1x32 read" (streams x depth)
    TestMode mode;            // Read, or Write (the mix is a write test with mixReadPercent 70)
    bool random;
    uint32_t blockSize;       // bytes: 1 MiB or 4 KiB
    uint32_t streams;
    uint32_t depth;
    uint32_t mixReadPercent;  // 70 for the mix cell, else 0
};

inline constexpr uint32_t SuiteDefaultSeconds = 5;        // measured seconds per cell
inline constexpr uint32_t SuiteDefaultWarmupSeconds = 1;  // warm-up per cell, counted in nothing

// Every cell, in the order they run: sequential 1 MiB at depth 8 and 1, random 4 KiB at
// depth 32 and 1 (each read, then write), then the 70/30 mix at depth 8. `readOnly` keeps
// the read cells only. Every cell starts at 0 %, is neither burst nor zeros, and a random
// cell draws from the whole target.
std::vector<SuiteCell> StandardSuiteCells(bool readOnly);

/*
 * Builds the suite's list of tests from one fixed table, leaving out the cells that write on
 * request.
 */
#include "core/suite_cells.h"

namespace {

constexpr uint32_t OneMebibyte = 1024 * 1024;
constexpr uint32_t FourKibibytes = 4 * 1024;

}  // namespace

std::vector<SuiteCell> StandardSuiteCells(bool readOnly) {
    // The numbers after the block size are streams, depth and read percentage, so 1, 8, 0 is one
    // stream at depth 8.
    static const SuiteCell all[] = {
        {"seq 1M 1x8 read", Read, false, OneMebibyte, 1, 8, 0},
        {"seq 1M 1x8 write", Write, false, OneMebibyte, 1, 8, 0},
        {"seq 1M 1x1 read", Read, false, OneMebibyte, 1, 1, 0},
        {"seq 1M 1x1 write", Write, false, OneMebibyte, 1, 1, 0},
        {"rnd 4K 1x32 read", Read, true, FourKibibytes, 1, 32, 0},
        {"rnd 4K 1x32 write", Write, true, FourKibibytes, 1, 32, 0},
        {"rnd 4K 1x1 read", Read, true, FourKibibytes, 1, 1, 0},
        {"rnd 4K 1x1 write", Write, true, FourKibibytes, 1, 1, 0},
        {"rnd 4K 1x8 mix 70/30", Write, true, FourKibibytes, 1, 8, 70},
    };
    std::vector<SuiteCell> cells;
    for (const SuiteCell& cell : all) {
        // The mix has mode Write, so a read-only suite drops it too and keeps four cells.
        if (readOnly && cell.mode != Read) continue;
        cells.push_back(cell);
    }
    return cells;
}

// The four kinds of line in the result log, in the order a test produces them, and the
// arithmetic of their arguments. Every writer of the log takes its format from here.
// The formats follow the system's wide printf: %s is a UTF-16 string, %i a 32-bit
// signed integer, %lli a 64-bit one (the system library reads "ll" since Windows Vista),
// %% a percent sign.
#pragma once

#include <cstdint>

// Time stamp, targetPath, startPercent, mode label, "Auto" or "<n>KB", "burst" or
// "sequential", streamCount.
inline constexpr char16_t LogStartLineFormat[] =
    u"[Test Start %s]\tdrive: %s\tstart_offset: %i\tmode: %s\tblocksize: %s\ttype: %s\tparallel: %i\r\n";
// The start line of a test with a warm-up: the same fields, then its seconds. A test
// without one keeps the line above, so that what reads the log sees no change.
inline constexpr char16_t LogStartLineWithWarmupFormat[] =
    u"[Test Start %s]\tdrive: %s\tstart_offset: %i\tmode: %s\tblocksize: %s\ttype: %s\tparallel: %i\twarmup: %i\r\n";
// The start line of a test whose streams keep more than one request in flight each: the
// same fields, then the depth. A test at depth 1 keeps the line above exactly, as the
// scripts that read older logs know it.
inline constexpr char16_t LogStartLineWithDepthFormat[] =
    u"[Test Start %s]\tdrive: %s\tstart_offset: %i\tmode: %s\tblocksize: %s\ttype: %s\tparallel: %i\tdepth: %i\r\n";
// Both: the depth, then the warm-up's seconds.
inline constexpr char16_t LogStartLineWithDepthAndWarmupFormat[] =
    u"[Test Start %s]\tdrive: %s\tstart_offset: %i\tmode: %s\tblocksize: %s\ttype: %s\tparallel: %i\tdepth: %i\twarmup: %i\r\n";
// A write test's read/write mix: the percent of its requests that read, as one more field
// after all the others, just before the line's end. A test without a mix keeps its line
// exactly as above.
inline constexpr char16_t LogStartLineMixField[] = u"\tmix: %i";

// LogBlockSizeKilobytes of the new block size.
inline constexpr char16_t LogBlockSizeLineFormat[] = u"blocksize: %iKB\r\n";

// LogRateKilobytesPerSecond of the slot, positionPercent, LogOffsetKilobytes of the offset.
// The offset is printed in 64 bits: on a target beyond 2 TiB its kilobytes exceed %i.
inline constexpr char16_t LogResultLineFormat[] = u"result: %iKB/s\toffset: %i%% %lliKB\r\n";
// A slot of the warm-up: the same fields, marked, as it counts in no figure of the test.
inline constexpr char16_t LogWarmupResultLineFormat[] = u"result: %iKB/s\toffset: %i%% %lliKB\twarmup\r\n";

// Time stamp, errorCount, the average readout's text with its unit.
inline constexpr char16_t LogStopLineFormat[] = u"[Test Stop %s]\terrors: %i\taverage: %s\r\n";

// The stop line of a test that ended before it could run (its target could not be opened,
// or holds too little) while its start line had already left for the file: the stop
// line's fields as they are, with LogFailedErrorCount errors so that a reader of
// "errors:" sees it failed, and why in a last field. Time stamp, LogFailedErrorCount of
// errorCount, the average readout, the reason.
inline constexpr char16_t LogFailedStopLineFormat[] =
    u"[Test Stop %s]\terrors: %i\taverage: %s\tfailed: %s\r\n";

// Never 0 for a test that failed to run: at least one error.
inline int32_t LogFailedErrorCount(uint32_t errorCount) {
    return errorCount == 0 ? 1 : static_cast<int32_t>(errorCount);
}

// A slot lasts 500 ms, except the one a stop cut short: the rate per second is its
// kilobytes * 1000 over the time it ran (0, a record that does not say, is a whole slot),
// taken in 64 bits so that no slot can overflow before the value is narrowed for %i.
inline int32_t LogRateKilobytesPerSecond(uint32_t kilobytes, uint32_t elapsedMs = 500) {
    const int64_t ms = elapsedMs == 0 || elapsedMs > 500 ? 500 : elapsedMs;
    return static_cast<int32_t>(static_cast<int64_t>(kilobytes) * 1000 / ms);
}

// Signed and truncated toward zero, as C++ division is; for %lli.
inline int64_t LogOffsetKilobytes(int64_t offset) { return offset / 1024; }

inline int32_t LogBlockSizeKilobytes(uint32_t blockSize) { return static_cast<int32_t>(blockSize / 1024); }

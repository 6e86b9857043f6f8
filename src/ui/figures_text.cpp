/*
 * Joins a request rate and latency percentiles into one line; with a latency count of 0 the
 * finished test's line is empty, while the live line drops only the percentiles.
 */
#include "ui/figures_text.h"

#include "core/decimal_text.h"
#include "core/run_figures.h"

std::u16string WindowFiguresText(uint64_t iops, const LatencySummary& latency) {
    if (latency.count == 0) return std::u16string();
    return u"IOPS " + DecimalText(iops) + u"    延迟 p50 " + LatencyText(latency.p50) + u"    p99 " + LatencyText(latency.p99);
}

std::u16string LiveFiguresText(uint64_t iops, const LatencySummary& latency) {
    std::u16string line = u"iops: " + DecimalText(iops);
    if (latency.count != 0) line += u" p50 " + LatencyText(latency.p50) + u" p99 " + LatencyText(latency.p99);
    return line + u" (last second)";
}

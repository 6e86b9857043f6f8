#include "ui/figures_text.h"

#include "core/run_figures.h"

std::u16string WindowFiguresText(uint64_t iops, const LatencySummary& latency) {
    if (latency.count == 0) return std::u16string();
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + iops % 10));
        iops /= 10;
    } while (iops != 0);
    return u"IOPS " + digits + u"    延迟 p50 " + LatencyText(latency.p50) + u"    p99 " + LatencyText(latency.p99);
}

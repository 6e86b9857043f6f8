/*
 * Checks the text lines that join an IOPS count with the p50 and p99 latencies, for a whole window
 * and for the last second.
 */
#include "ui/figures_text.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowFiguresText, NamesIopsAndTheMedianAndSlowLatencies) {
    LatencySummary latency{};
    EXPECT_EQ(WindowFiguresText(0, latency), u"") << "a test in which nothing completed shows nothing";
    // Nanoseconds: the fifth value, 18000, becomes p50 18.0us and the seventh, 2500000, becomes
    // p99 2.50ms.
    latency = {200, 9000, 3000000, 21000, 18000, 19000, 2500000, 2900000};
    EXPECT_EQ(WindowFiguresText(48250, latency), u"IOPS 48250    延迟 p50 18.0us    p99 2.50ms");
}

TEST(LiveFiguresText, SaysItIsTheLastSecondAndLeavesOutLatenciesNoRequestHad) {
    LatencySummary latency{};
    EXPECT_EQ(LiveFiguresText(0, latency), u"iops: 0 (last second)");
    latency = {24690, 9000, 3000000, 150000, 140000, 190000, 651000, 2900000};
    EXPECT_EQ(LiveFiguresText(12345, latency), u"iops: 12345 p50 140us p99 651us (last second)");
}

}  // namespace

/*
 * Pins the figures and texts that sum up a run: latencies in readable units, requests per second
 * over the time slots really ran, and the lines for a stopped run and for its results. The
 * expected strings are exact, so a change in rounding or wording shows up here.
 */
#include "core/run_figures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Rounding decides the unit: 999499 ns is still 999us, but 999500 ns would round to 1000us and so
// becomes 1.00ms. Seconds are the largest unit, so 1234s simply grows a digit.
TEST(RunFigures, LatencyTextKeepsThreeFiguresInTheLargestUnitBelowTheValue) {
    const struct {
        uint64_t nanoseconds;
        const char16_t* text;
    } cases[] = {
        {0, u"0ns"},           {999, u"999ns"},        {1000, u"1.00us"},      {12345, u"12.3us"},
        {99949, u"99.9us"},    {123456, u"123us"},     {999499, u"999us"},     {999500, u"1.00ms"},
        {4560000, u"4.56ms"},  {999499999, u"999ms"},  {999500000, u"1.00s"},  {61234000000, u"61.2s"},
        {1234000000000, u"1234s"},
    };
    for (const auto& c : cases) EXPECT_EQ(LatencyText(c.nanoseconds), c.text) << c.nanoseconds;
}

TEST(RunFigures, IopsAreOverTheTimeTheSlotsRan) {
    EXPECT_EQ(IopsOverMilliseconds(0, 0), 0u);
    EXPECT_EQ(IopsOverMilliseconds(500, 0), 0u);
    EXPECT_EQ(IopsOverMilliseconds(500, 500), 1000u);
    // 1001 requests in 2 s are 500.5 per second; the fraction is dropped.
    EXPECT_EQ(IopsOverMilliseconds(1001, 2000), 500u);
    EXPECT_EQ(IopsOverMilliseconds(130, 1300), 100u);  // two whole slots and 300 ms of a third
    EXPECT_EQ(SlotsMilliseconds({500, 500, 300}), 1300u);
    EXPECT_EQ(SlotsMilliseconds({}), 0u);
}

// The current readout is the newest slot's, the live line the newest two, the average all.
TEST(RunFigures, NewestSlotsIopsAreOverTheTimeThoseSlotsRan) {
    const struct {
        const char* name;
        std::vector<uint32_t> requests;
        std::vector<uint32_t> milliseconds;
        size_t count;
        uint64_t iops;
    } cases[] = {
        {"NoSlots", {}, {}, 2, 0},
        {"NewestOnly", {100, 300}, {500, 500}, 1, 600},
        {"NewestTwo", {100, 300, 50}, {500, 500, 500}, 2, 350},
        {"FewerThanAsked", {100}, {500}, 2, 200},
        {"AllOfThem", {100, 300, 50}, {500, 500, 500}, SIZE_MAX, 300},
        {"NoRequests", {0, 0}, {500, 500}, 2, 0},
        {"CutShortByAStop", {100, 30}, {500, 100}, 2, 216},
        {"ListsOfUnequalLength", {100, 300}, {500}, 1, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(NewestSlotsIops(c.requests, c.milliseconds, c.count), c.iops) << c.name;
}

// The time is rounded to the nearest tenth, halves up: 49 ms reads 0.0 and 50 ms reads 0.1, while
// 9960 ms carries over to 10.0.
TEST(RunFigures, TheStoppedLineGivesTheTimeInTenthsOfASecond) {
    const struct {
        uint64_t elapsedMs;
        const char16_t* line;
    } cases[] = {
        {1300, u"stopped by the user after 1.3 s"}, {1, u"stopped by the user after 0.0 s"},
        {49, u"stopped by the user after 0.0 s"},   {50, u"stopped by the user after 0.1 s"},
        {1249, u"stopped by the user after 1.2 s"}, {9960, u"stopped by the user after 10.0 s"},
        {754321, u"stopped by the user after 754.3 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(StoppedByUserLine(c.elapsedMs), c.line) << c.elapsedMs;
}

TEST(RunFigures, TheLineNamesEveryFigureOrSaysNoneCompleted) {
    LatencySummary summary{};
    EXPECT_EQ(FiguresLine(0, summary), u"iops: 0 latency: none");
    // The maximum is the third value here but is printed last. 1999999 ns rounds to 2.00ms, so
    // p99.9 and max read the same.
    summary = {10, 1500, 2000000, 20000, 18000, 19000, 25000, 1999999};
    EXPECT_EQ(FiguresLine(123456, summary),
              u"iops: 123456 latency: min 1.50us mean 20.0us p50 18.0us p90 19.0us p99 25.0us p99.9 2.00ms "
              u"max 2.00ms");
}

}  // namespace

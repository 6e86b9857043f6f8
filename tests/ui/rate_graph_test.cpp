#include "ui/rate_graph.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "core/rate_ring.h"
#include "ui/dpi_scale.h"

namespace {

struct Ring {
    explicit Ring(uint32_t capacity) : slots(capacity, 0), warmup(capacity, 0) {}
    void Add(uint32_t kilobytes, bool isWarmup = false) {
        AddRateSample(slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, graphCount, testCount, kilobytes);
        FlagNewestSample(warmup.data(), static_cast<uint32_t>(warmup.size()), writeIndex, isWarmup);
    }
    void Add(std::initializer_list<uint32_t> samples) {
        for (uint32_t kilobytes : samples) Add(kilobytes);
    }
    RateRingView View() const {
        return {slots.data(), static_cast<uint32_t>(slots.size()), writeIndex, graphCount, testCount, warmup.data()};
    }
    std::vector<uint32_t> slots;
    std::vector<uint8_t> warmup;
    int32_t writeIndex = 0;
    uint32_t graphCount = 0;
    uint32_t testCount = 0;
};

// About 20 KB: one per build, off the stack.
std::unique_ptr<RateGraphPicture> Build(const Ring& ring, const GraphRect& rect) {
    auto picture = std::make_unique<RateGraphPicture>();
    BuildRateGraph(ring.View(), rect, BaseDpi, *picture);
    return picture;
}

std::vector<int32_t> Positions(const GraphLines& lines) {
    return std::vector<int32_t>(lines.positions, lines.positions + lines.count);
}

constexpr GraphRect Plot{0, 0, 200, 150};

TEST(RateGraph, PeakAverageAndCurrentOfTheNewestSamples) {
    struct Case {
        const char* name;
        uint32_t capacity;
        std::vector<uint32_t> samples;
        uint64_t peak, average, current;
    };
    std::vector<uint32_t> wrapped{5000};  // overwritten by the 30 after it
    for (uint32_t n = 1; n <= 30; ++n) wrapped.push_back(100 * n);
    const Case cases[] = {
        {"none", 25, {}, 100, 0, 0},
        {"one sample: both readouts show it", 25, {450}, 450, 450, 450},
        {"fewer than two and twenty", 25, {300, 500, 700}, 700, 500, 600},
        {"small rates keep the empty graph's peak", 25, {40, 60}, 100, 50, 50},
        {"a ring that wrapped: 600..3000 are left", 25, wrapped, 3000, 2050, 2950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(c.capacity);
        for (uint32_t kilobytes : c.samples) ring.Add(kilobytes);
        const auto picture = Build(ring, Plot);
        EXPECT_EQ(RatePeak(ring.View()), c.peak);
        EXPECT_EQ(picture->peak, c.peak);
        EXPECT_EQ(picture->average, c.average);
        EXPECT_EQ(picture->current, c.current);
    }
}

TEST(RateGraph, PeakIgnoresSlotsOlderThanTheGraphsSamples) {
    Ring ring(10);
    ring.slots = {9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000};
    ring.Add({200, 700, 300});
    EXPECT_EQ(RatePeak(ring.View()), 700u);
}

TEST(RateGraph, AFreshTestShowsZeroReadoutsAndKeepsTheCurve) {
    Ring ring(50);
    ring.Add({800, 1600, 2400});
    ring.testCount = 0;  // a new test started
    const auto picture = Build(ring, Plot);
    EXPECT_EQ(picture->average, 0u);
    EXPECT_EQ(picture->current, 0u);
    EXPECT_EQ(picture->peak, 2400u);
    EXPECT_EQ(picture->curveCount, 3);

    ring.Add(1000);  // its first sample
    const auto next = Build(ring, Plot);
    EXPECT_EQ(next->average, 1000u);
    EXPECT_EQ(next->current, 1000u);
    EXPECT_EQ(next->averageY, next->currentY);
    EXPECT_EQ(next->curveCount, 4);
}

TEST(RateGraph, ScaleLetsThePeakReachEightyPercentOfTheHeight) {
    struct Case {
        uint64_t peak;
        int32_t height;
        uint64_t scale;
    };
    const Case cases[] = {
        {100, 125, 1},  // no samples: one KB per pixel once the graph is 125 px high
        {100, 200, 1},
        {100, 124, 2},
        {100, 1, 125},
        {100, 0, 125},  // an empty rectangle counts as one row
        {8000, 100, 100},
        {8001, 100, 101},  // rounded up: the peak never passes 80 %
        {300, 150, 3},
        {4000000000, 150, 33333334},  // 4e11 / 12,000 in 64 bits
        {4294967295, 1, 5368709119},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RateScale(c.peak, c.height), c.scale) << c.peak << " KB in " << c.height << " px";
    }
}

TEST(RateGraph, GridStepIsAtLeastEightPixelsInDecimalThenBinaryThousands) {
    struct Case {
        uint64_t scale;
        uint64_t step;
    };
    const Case cases[] = {
        {1, 10},
        {2, 100},
        {12, 100},
        {13, 1024},
        {128, 1024},
        {129, 10240},
        {1280, 10240},
        {1281, 102400},
        {12800, 102400},
        {12801, 1048576},
        {131072, 1048576},
        {131073, 10485760},
        {33333334, 1073741824},
        {5368709119, 107374182400},
        {UINT64_MAX / 4, 11529215046068469760u},  // ends even where 8 px cannot be had
    };
    for (const Case& c : cases) EXPECT_EQ(GridStep(c.scale, 8), c.step) << "scale " << c.scale;
}

TEST(RateGraph, GridStepKeepsTheRowsAsFarApartAsTheDpiAsks) {
    struct Case {
        uint64_t scale;
        int32_t spacing;
        uint64_t step;
    };
    const Case cases[] = {
        {1, 12, 100},   // 10 px would be too close at 144 DPI
        {8, 12, 100},
        {9, 12, 1024},  // 100 / 9 = 11 px
        {85, 12, 1024},
        {86, 12, 10240},
        {1, 4, 10},     // never closer than at 96 DPI
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GridStep(c.scale, c.spacing), c.step) << "scale " << c.scale << ", " << c.spacing << " px";
    }
}

TEST(RateGraph, MetricsKeepTheirLengthOnTheScreenAtEveryDpi) {
    struct Case {
        uint32_t dpi;
        GraphMetrics metrics;
    };
    const Case cases[] = {
        {96, {8, 10, 50, 1}},
        {120, {10, 13, 63, 1}},  // 12.5 and 62.5 round up; a pen of 1.25 px stays 1
        {144, {12, 15, 75, 2}},
        {192, {16, 20, 100, 2}},
        {288, {24, 30, 150, 3}},
        {72, {8, 10, 50, 1}},    // never below the 96-DPI figures
        {0, {8, 10, 50, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const GraphMetrics m = GraphMetricsForDpi(c.dpi);
        EXPECT_EQ(m.minimumRowSpacing, c.metrics.minimumRowSpacing);
        EXPECT_EQ(m.minorColumnSpacing, c.metrics.minorColumnSpacing);
        EXPECT_EQ(m.majorColumnSpacing, c.metrics.majorColumnSpacing);
        EXPECT_EQ(m.ratePenWidth, c.metrics.ratePenWidth);
    }
}

TEST(RateGraph, At144DpiColumnsAre15And75PixelsApartAndStillScrollOnePixelASample) {
    const GraphRect rect{0, 0, 300, 225};
    struct Case {
        int32_t writeIndex;
        int32_t firstMinor;
        std::vector<int32_t> major;
    };
    const Case cases[] = {
        {0, 299, {299, 224, 149, 74}},
        {1, 298, {298, 223, 148, 73}},
        {20, 294, {279, 204, 129, 54}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writeIndex);
        Ring ring(300);
        ring.writeIndex = c.writeIndex;
        auto picture = std::make_unique<RateGraphPicture>();
        BuildRateGraph(ring.View(), rect, 144, *picture);
        ASSERT_EQ(picture->minorColumns.count, 20);
        EXPECT_EQ(picture->minorColumns.positions[0], c.firstMinor);
        EXPECT_EQ(picture->minorColumns.positions[1], c.firstMinor - 15);
        EXPECT_EQ(Positions(picture->majorColumns), c.major);
        // The empty graph's scale is 1 KB a pixel: rows every 100 KB, 100 px apart.
        EXPECT_EQ(picture->gridStep, 100u);
    }
}

TEST(RateGraph, RowsOfRatesStayInsideTheRectangle) {
    const GraphRect rect{10, 20, 410, 220};
    struct Case {
        uint64_t kilobytes;
        uint64_t scale;
        int32_t y;
    };
    const Case cases[] = {
        {0, 1, 219},            // the bottom row
        {8000, 50, 59},         // a peak of 8,000 in 200 px: 160 px up, 80 %
        {8049, 50, 59},         // whole pixels, rounded down
        {9950, 50, 20},         // the top row
        {10000, 50, 20},        // above: held at the top
        {UINT64_MAX, 1, 20},
        {5, 0, 214},            // a zero scale counts as 1
    };
    for (const Case& c : cases) EXPECT_EQ(RateY(c.kilobytes, c.scale, rect), c.y) << c.kilobytes << " / " << c.scale;
    EXPECT_EQ(RateY(1000, 1, GraphRect{0, 5, 10, 6}), 5);  // one row high
}

TEST(RateGraph, HugePeakIsDrawnWithoutWrapping) {
    Ring ring(200);
    ring.Add({1000, 4000000000u});
    const auto picture = Build(ring, Plot);
    EXPECT_EQ(picture->scale, 33333334u);
    EXPECT_EQ(picture->gridStep, 1073741824u);
    EXPECT_EQ(picture->curve[0].y, 30);  // 4e9 KB is 119 px up: just under 80 % of 150
    EXPECT_EQ(picture->curve[1].y, 149);
    EXPECT_EQ(Positions(picture->minorRows), (std::vector<int32_t>{149, 117, 85, 53, 21}));
    EXPECT_EQ(Positions(picture->majorRows), (std::vector<int32_t>{149}));
    EXPECT_EQ(picture->averageY, 89);  // mean 2,000,000,500: 60 px up
}

TEST(RateGraph, GridRowsFallWhereTheirRatesAre) {
    // A peak of 300 in 150 px: 3 KB a pixel, a row every 100 KB, 33⅓ px apart.
    Ring ring(200);
    ring.Add(300);
    const auto picture = Build(ring, Plot);
    EXPECT_EQ(picture->scale, 3u);
    EXPECT_EQ(picture->gridStep, 100u);
    EXPECT_EQ(Positions(picture->minorRows), (std::vector<int32_t>{149, 116, 83, 49, 16}));
    EXPECT_EQ(Positions(picture->majorRows), (std::vector<int32_t>{149}));

    // A peak of 1,000 in 400 px: 4 KB a pixel, minor rows 25 px apart, major 125.
    Ring tallRing(100);
    tallRing.Add(1000);
    const auto tall = Build(tallRing, GraphRect{3, 10, 103, 410});
    EXPECT_EQ(tall->scale, 4u);
    ASSERT_EQ(tall->minorRows.count, 16);
    EXPECT_EQ(tall->minorRows.positions[0], 409);
    EXPECT_EQ(tall->minorRows.positions[1], 384);
    EXPECT_EQ(tall->minorRows.positions[15], 34);
    EXPECT_EQ(Positions(tall->majorRows), (std::vector<int32_t>{409, 284, 159, 34}));
}

TEST(RateGraph, GridColumnsScrollWithTheRing) {
    struct Case {
        int32_t writeIndex;
        int32_t firstMinor, lastMinor, minorCount;
        std::vector<int32_t> major;
    };
    const Case cases[] = {
        {0, 199, 9, 20, {199, 149, 99, 49}},
        {3, 196, 6, 20, {196, 146, 96, 46}},
        {13, 196, 6, 20, {186, 136, 86, 36}},
        {49, 190, 0, 20, {150, 100, 50, 0}},  // a column on the left edge is drawn
        {57, 192, 2, 20, {192, 142, 92, 42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writeIndex);
        Ring ring(200);
        ring.writeIndex = c.writeIndex;
        const auto picture = Build(ring, Plot);
        ASSERT_EQ(picture->minorColumns.count, c.minorCount);
        EXPECT_EQ(picture->minorColumns.positions[0], c.firstMinor);
        EXPECT_EQ(picture->minorColumns.positions[1], c.firstMinor - 10);
        EXPECT_EQ(picture->minorColumns.positions[c.minorCount - 1], c.lastMinor);
        EXPECT_EQ(Positions(picture->majorColumns), c.major);
    }
}

TEST(RateGraph, CurveEndsAtTheRightEdgeWithTheNewestSample) {
    const GraphRect rect{5, 7, 25, 107};  // 20 px wide, 100 high: 13 KB a pixel at a peak of 1,000
    Ring ring(20);
    ring.Add({130, 1000, 260});
    auto picture = Build(ring, rect);
    ASSERT_EQ(picture->curveCount, 3);
    EXPECT_EQ(picture->curve[0].x, 24);
    EXPECT_EQ(picture->curve[0].y, 86);  // 260: 20 px up
    EXPECT_EQ(picture->curve[1].x, 23);
    EXPECT_EQ(picture->curve[1].y, 30);  // 1,000: 76 px up
    EXPECT_EQ(picture->curve[2].x, 22);
    EXPECT_EQ(picture->curve[2].y, 96);  // 130: 10 px up
    EXPECT_EQ(picture->averageY, 71);    // mean 463
    EXPECT_EQ(picture->currentY, 58);    // mean 630

    // A full ring that has wrapped, holding 125..144: one point per column, the oldest
    // on the left edge; 2 KB a pixel.
    for (uint32_t n = 0; n < 45; ++n) ring.Add(100 + n);
    picture = Build(ring, rect);
    ASSERT_EQ(picture->curveCount, 20);
    EXPECT_EQ(picture->curve[0].x, 24);
    EXPECT_EQ(picture->curve[0].y, 34);
    EXPECT_EQ(picture->curve[1].y, 35);  // 143
    EXPECT_EQ(picture->curve[19].x, 5);
    EXPECT_EQ(picture->curve[19].y, 44);
}

TEST(RateGraph, CurveNeverLeavesANarrowerRectangle) {
    Ring ring(50);
    for (uint32_t n = 0; n < 50; ++n) ring.Add(500);
    const auto picture = Build(ring, GraphRect{100, 0, 130, 60});
    ASSERT_EQ(picture->curveCount, 30);
    EXPECT_EQ(picture->curve[29].x, 100);
    EXPECT_EQ(picture->minorColumns.positions[picture->minorColumns.count - 1], 109);
}

TEST(RateGraph, EmptyRectangleDrawsNothing) {
    Ring ring(10);
    ring.Add({500, 600});
    for (const GraphRect& rect : {GraphRect{10, 10, 10, 50}, GraphRect{10, 10, 50, 10}, GraphRect{10, 10, 0, 0}}) {
        const auto picture = Build(ring, rect);
        EXPECT_EQ(picture->curveCount, 0);
        EXPECT_EQ(picture->minorRows.count + picture->majorRows.count, 0);
        EXPECT_EQ(picture->minorColumns.count + picture->majorColumns.count, 0);
        EXPECT_EQ(picture->average, 550u);  // the readouts do not depend on the plot
    }
}

TEST(RateGraph, NoRingGivesAnEmptyGraph) {
    const RateRingView none{nullptr, 0, 0, 0, 0};
    RateGraphPicture picture;
    BuildRateGraph(none, Plot, BaseDpi, picture);
    EXPECT_EQ(picture.peak, 100u);
    EXPECT_EQ(picture.curveCount, 0);
    EXPECT_EQ(picture.average, 0u);
    EXPECT_EQ(picture.minorColumns.count, 20);
}

}  // namespace

namespace {

// Samples of a warm-up are drawn apart: each run of them is a span of columns, labelled
// once it is wide enough for the word, and each point of the curve says whose it is. The
// ring wraps and the rectangle may be narrower than the ring; old tests' warm-ups stay.
TEST(RateGraph, WarmupSamplesFormSpansOfTheirOwn) {
    struct Span {
        int32_t left, right;
        bool labelled;
        bool operator==(const Span& o) const { return left == o.left && right == o.right && labelled == o.labelled; }
    };
    struct Case {
        const char* name;
        uint32_t capacity;
        int32_t width;
        std::vector<std::pair<uint32_t, bool>> runs;  // oldest first: this many samples, warm-up or not
        std::vector<Span> spans;                      // newest first
    };
    const Case cases[] = {
        {"no warm-up", 100, 100, {{30, false}}, {}},
        {"a short one before the test", 100, 100, {{4, true}, {10, false}}, {{86, 89, false}}},
        {"wide enough for its label", 100, 100, {{48, true}, {2, false}}, {{50, 97, true}}},
        {"one column short of it", 100, 100, {{47, true}, {2, false}}, {{51, 97, false}}},
        {"two tests, each with one", 100, 100, {{3, true}, {5, false}, {2, true}, {1, false}}, {{97, 98, false}, {89, 91, false}}},
        {"still warming up", 100, 100, {{6, false}, {3, true}}, {{97, 99, false}}},
        {"cut by the left edge", 100, 20, {{30, true}, {10, false}}, {{0, 9, false}}},
        {"the ring wrapped over an old one", 10, 100, {{8, true}, {7, false}, {2, true}, {1, false}},
         {{97, 98, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(c.capacity);
        std::vector<bool> flags;  // oldest first
        for (const auto& [count, isWarmup] : c.runs) {
            for (uint32_t i = 0; i < count; ++i) {
                ring.Add(1000 + i, isWarmup);
                flags.push_back(isWarmup);
            }
        }
        const auto picture = Build(ring, GraphRect{0, 0, c.width, 150});
        std::vector<Span> spans;
        for (int32_t i = 0; i < picture->warmupSpanCount; ++i) {
            const GraphSpan& s = picture->warmupSpans[i];
            spans.push_back({s.left, s.right, s.labelled});
        }
        EXPECT_EQ(spans, c.spans);
        for (int32_t age = 0; age < picture->curveCount; ++age) {
            EXPECT_EQ(picture->curveWarmup[age], flags[flags.size() - 1 - static_cast<size_t>(age)]) << age;
        }
    }
}

// A ring without flags (none kept) draws no warm-up at all.
TEST(RateGraph, ARingWithoutFlagsHasNoWarmup) {
    Ring ring(50);
    for (uint32_t i = 0; i < 20; ++i) ring.Add(500, true);
    RateRingView view = ring.View();
    view.warmup = nullptr;
    auto picture = std::make_unique<RateGraphPicture>();
    BuildRateGraph(view, Plot, BaseDpi, *picture);
    EXPECT_EQ(picture->warmupSpanCount, 0);
    EXPECT_EQ(picture->curveCount, 20);
    for (int32_t age = 0; age < picture->curveCount; ++age) EXPECT_FALSE(picture->curveWarmup[age]);
}

}  // namespace

// What the rate graph draws, worked out from the ring of samples and the plot
// rectangle: the scale, the grid, the average and current lines and the curve. Portable;
// the paint (ui/rate_graph_win.h) only draws what this gives.
#pragma once

#include <cstdint>

// The largest plot the picture holds in full. A wider one gets its right-most columns
// of curve and grid, a taller one its lowest rows of grid: the window's graph is a few
// hundred pixels each way.
inline constexpr int32_t MaxGraphWidth = 2048;
inline constexpr int32_t MaxGraphHeight = 2048;

// The plot rectangle in the window's client coordinates; right and bottom are outside.
struct GraphRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct GraphPoint {
    int32_t x;
    int32_t y;
};

// The window's ring of samples (KB per 500 ms slot), as ui/rate_ring.h keeps it.
struct RateRingView {
    const uint32_t* samples;
    uint32_t capacity;
    int32_t writeIndex;   // the slot the next sample goes to
    uint32_t graphCount;  // samples the curve shows
    uint32_t testCount;   // samples of the current test, for the readouts
    const uint8_t* warmup;  // beside samples: non-zero for a slot of a warm-up; null = none was
};

// Columns left..right (both included) of samples of a warm-up, drawn apart from the test's:
// on a band of their own, labelled when it is wide enough for the word.
struct GraphSpan {
    int32_t left;
    int32_t right;
    bool labelled;
};

// The width a band needs for its label at 96 DPI, in pixels.
inline constexpr int32_t WarmupLabelWidth = 48;

// Rows (y) of horizontal lines or columns (x) of vertical ones.
struct GraphLines {
    // Grid lines are at least 8 px apart, the columns 10.
    static constexpr int32_t Capacity = MaxGraphHeight / 8 + 1;
    int32_t positions[Capacity];
    int32_t count;
};

struct RateGraphPicture {
    uint64_t peak;      // KB per slot the scale must hold
    uint64_t scale;     // KB per slot per pixel
    uint64_t gridStep;  // KB per slot between minor rows
    uint64_t average;   // KB per slot; 0 draws no line
    uint64_t current;
    int32_t averageY;
    int32_t currentY;
    GraphLines minorRows;
    GraphLines minorColumns;
    GraphLines majorRows;
    GraphLines majorColumns;
    GraphPoint curve[MaxGraphWidth];  // newest first, at the right edge
    bool curveWarmup[MaxGraphWidth];  // the point beside it is a warm-up's: drawn in its own colour
    int32_t curveCount;
    // Newest first; at most one for every two columns, as two spans have a test's column between.
    GraphSpan warmupSpans[MaxGraphWidth / 2 + 1];
    int32_t warmupSpanCount;
};

// The graph's lengths in device pixels at a DPI: at 96 DPI grid rows at least 8 px
// apart, minor columns every 10 px and major ones every 50, the curve and the rate lines
// 1 px wide; at any other DPI the same lengths on the screen, the grid lines still one
// device pixel wide. Never less than at 96 DPI.
struct GraphMetrics {
    int32_t minimumRowSpacing;
    int32_t minorColumnSpacing;
    int32_t majorColumnSpacing;
    int32_t ratePenWidth;  // the curve and the average and current lines
};

GraphMetrics GraphMetricsForDpi(uint32_t dpi);

// The largest of the newest `graphCount` samples, at least 100 (the scale of an empty
// graph).
uint64_t RatePeak(const RateRingView& ring);
// KB per slot per pixel so that `peak` reaches 80 % of `height`, rounded up; at least 1.
uint64_t RateScale(uint64_t peak, int32_t height);
// KB per slot between minor grid rows, at least `minimumRowSpacing` px apart: 1, 10,
// 100, then 1,024, 10,240, 102,400, then 1,048,576 and so on.
uint64_t GridStep(uint64_t scale, int32_t minimumRowSpacing);
// The row of `kilobytes` per slot: 0 on the bottom row, never outside the rectangle.
int32_t RateY(uint64_t kilobytes, uint64_t scale, const GraphRect& rect);

// Fills `picture` for the rectangle at the window's DPI; an empty rectangle gets no
// lines and no curve. Each run of warm-up samples becomes a span. The curve keeps one sample to a device pixel column, as the ring
// has one slot to each. `picture` is about 20 KB and needs no other memory.
void BuildRateGraph(const RateRingView& ring, const GraphRect& rect, uint32_t dpi, RateGraphPicture& picture);

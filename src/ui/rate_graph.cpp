/*
 * Turns the ring of samples and a plot rectangle into coordinates ready to draw, without calling
 * any graphics function. BuildRateGraph leads: the highest shown sample gives the scale, the scale
 * gives the grid step, and rows, readout lines and curve are all placed with that same scale.
 * Samples are addressed by age, 0 being the newest, and age also gives the distance in pixels from
 * the right edge. The ring is only read, and the results go into the caller's picture.
 */
#include "ui/rate_graph.h"

#include "core/rate_ring.h"
#include "ui/dpi_scale.h"

namespace {

constexpr uint64_t EmptyGraphPeak = 100;
constexpr uint64_t PeakPercentOfHeight = 80;
constexpr GraphMetrics BaseMetrics{8, 10, 50, 1};

int32_t AtLeast(int32_t value, int32_t floor) { return value < floor ? floor : value; }
constexpr uint64_t MajorRowsPerMinor = 5;

// The slot `age` samples before the newest one.
uint32_t NewestSample(const RateRingView& ring, uint32_t age) {
    // With writeIndex 0 the newest sample sits in the last slot: for a capacity of 400, -1 stays
    // -1 after the remainder and becomes 399. The 64-bit signed type keeps the subtraction from
    // wrapping. Capacity must not be 0; callers ensure that by keeping age below ShownSamples.
    int64_t slot = static_cast<int64_t>(ring.writeIndex) - 1 - age;
    slot %= ring.capacity;
    if (slot < 0) slot += ring.capacity;
    return ring.samples[slot];
}

bool NewestIsWarmup(const RateRingView& ring, uint32_t age) {
    // Without flags every sample counts as the test's. The slot is found as in NewestSample, so
    // both arrays must share one index.
    if (ring.warmup == nullptr) return false;
    int64_t slot = static_cast<int64_t>(ring.writeIndex) - 1 - age;
    slot %= ring.capacity;
    if (slot < 0) slot += ring.capacity;
    return ring.warmup[slot] != 0;
}

uint32_t ShownSamples(const RateRingView& ring) {
    // A null ring shows nothing, which also keeps callers from reading through the null pointer.
    if (ring.samples == nullptr) return 0;
    return ring.graphCount < ring.capacity ? ring.graphCount : ring.capacity;
}

void AddLine(GraphLines& lines, int32_t position) {
    if (lines.count < GraphLines::Capacity) lines.positions[lines.count++] = position;
}

// Rows every `step` KB per slot, from the bottom row up.
void FillRows(GraphLines& rows, uint64_t step, uint64_t scale, const GraphRect& rect) {
    rows.count = 0;
    const uint64_t span = static_cast<uint64_t>(rect.bottom - 1 - rect.top);
    for (uint64_t k = 0; rows.count < GraphLines::Capacity; ++k) {
        // Multiplied before dividing, so rounding does not add up from row to row. With a step of
        // 1,024 and a scale of 100 the rises are 0, 10, 20, 30, 40 and 51; the major step of 5,120
        // also gives 51, so major rows cover minor ones exactly.
        const uint64_t rise = k * step / scale;
        if (rise > span) break;
        AddLine(rows, rect.bottom - 1 - static_cast<int32_t>(rise));
    }
}

// Columns every `spacing` px from the right edge, shifted by the ring's position so
// that the grid scrolls with the curve.
void FillColumns(GraphLines& columns, int32_t spacing, int32_t writeIndex, const GraphRect& rect) {
    columns.count = 0;
    // With writeIndex 23 and a spacing of 10 the first column lies 3 px left of the edge, and one
    // more sample moves it to 4.
    int32_t shift = writeIndex % spacing;
    if (shift < 0) shift += spacing;
    for (int32_t x = rect.right - 1 - shift; x >= rect.left && columns.count < GraphLines::Capacity; x -= spacing) {
        AddLine(columns, x);
    }
}

}  // namespace

GraphMetrics GraphMetricsForDpi(uint32_t dpi) {
    return {AtLeast(ScaleToDpi(BaseMetrics.minimumRowSpacing, dpi), BaseMetrics.minimumRowSpacing),
            AtLeast(ScaleToDpi(BaseMetrics.minorColumnSpacing, dpi), BaseMetrics.minorColumnSpacing),
            AtLeast(ScaleToDpi(BaseMetrics.majorColumnSpacing, dpi), BaseMetrics.majorColumnSpacing),
            AtLeast(ScaleToDpi(BaseMetrics.ratePenWidth, dpi), BaseMetrics.ratePenWidth)};
}

uint64_t RatePeak(const RateRingView& ring) {
    uint64_t peak = EmptyGraphPeak;
    const uint32_t shown = ShownSamples(ring);
    // Warm-up samples count too, since they are drawn on the same scale as the rest.
    for (uint32_t age = 0; age < shown; ++age) {
        const uint32_t sample = NewestSample(ring, age);
        if (sample > peak) peak = sample;
    }
    return peak;
}

uint64_t RateScale(uint64_t peak, int32_t height) {
    const uint64_t pixels = static_cast<uint64_t>(height < 1 ? 1 : height) * PeakPercentOfHeight;
    // Rounded up so that the peak does not pass 80 % of the height. A peak of 50,000 on 200 px
    // gives 5,015,999 / 16,000 = 313, which puts the peak 159 px up, within the 160 allowed.
    const uint64_t scale = (peak * 100 + pixels - 1) / pixels;
    return scale < 1 ? 1 : scale;
}

uint64_t GridStep(uint64_t scale, int32_t minimumRowSpacing) {
    // The scale divides in the loop below, so it must be at least 1, as RateScale guarantees.
    const uint64_t spacing = static_cast<uint64_t>(AtLeast(minimumRowSpacing, BaseMetrics.minimumRowSpacing));
    uint64_t step = 1;
    uint64_t threshold = 1000;
    // Decimal steps up to 100, then binary thousands: 1,024, 10,240, 102,400, 1,048,576...
    while (step / scale < spacing && step <= UINT64_MAX / 10) {
        step *= 10;
        // At a scale of 313 and a spacing of 8, the step passes 1, 10 and 100, turns from 1,000
        // into 1,024 (3 px, too close) and stops at 10,240, which is 32 px. The limit in the loop
        // condition keeps the multiplication by 10 from overflowing.
        if (step == threshold) {
            step = step / 1000 * 1024;
            threshold = step * 1000;
        }
    }
    return step;
}

int32_t RateY(uint64_t kilobytes, uint64_t scale, const GraphRect& rect) {
    const int32_t bottomRow = rect.bottom - 1;
    // A rectangle of one row or less has no room to rise, and its span would be zero or negative
    // before the unsigned cast.
    if (bottomRow <= rect.top) return rect.top;
    const uint64_t rise = kilobytes / (scale < 1 ? 1 : scale);
    const uint64_t span = static_cast<uint64_t>(bottomRow - rect.top);
    // Compared before the cast to 32 bits, so a huge rate ends on the top row instead of being
    // truncated.
    return rise >= span ? rect.top : bottomRow - static_cast<int32_t>(rise);
}

void BuildRateGraph(const RateRingView& ring, const GraphRect& rect, uint32_t dpi, RateGraphPicture& picture) {
    const GraphMetrics metrics = GraphMetricsForDpi(dpi);
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    picture.peak = RatePeak(ring);
    picture.scale = RateScale(picture.peak, height);
    picture.gridStep = GridStep(picture.scale, metrics.minimumRowSpacing);
    const uint32_t capacity = ring.samples == nullptr ? 0 : ring.capacity;
    // The readouts take testCount, not graphCount, so the curve can show older samples that the
    // figures leave out.
    picture.average = NewestSamplesMean(ring.samples, capacity, ring.writeIndex, ring.testCount, AverageRateSamples);
    picture.current = NewestSamplesMean(ring.samples, capacity, ring.writeIndex, ring.testCount, CurrentRateSamples);
    picture.averageY = RateY(picture.average, picture.scale, rect);
    picture.currentY = RateY(picture.current, picture.scale, rect);
    // The counts are cleared before the early return because the caller may pass an uninitialised
    // picture; a reader then finds nothing to draw.
    picture.minorRows.count = 0;
    picture.majorRows.count = 0;
    picture.minorColumns.count = 0;
    picture.majorColumns.count = 0;
    picture.curveCount = 0;
    picture.warmupSpanCount = 0;
    if (width <= 0 || height <= 0) return;

    FillRows(picture.minorRows, picture.gridStep, picture.scale, rect);
    FillRows(picture.majorRows, picture.gridStep * MajorRowsPerMinor, picture.scale, rect);
    FillColumns(picture.minorColumns, metrics.minorColumnSpacing, ring.writeIndex, rect);
    FillColumns(picture.majorColumns, metrics.majorColumnSpacing, ring.writeIndex, rect);

    uint32_t points = ShownSamples(ring);
    // Both limits matter: the width keeps the curve inside the rectangle, MaxGraphWidth keeps the
    // index inside the arrays.
    if (points > static_cast<uint32_t>(width)) points = static_cast<uint32_t>(width);
    if (points > static_cast<uint32_t>(MaxGraphWidth)) points = MaxGraphWidth;
    const int32_t labelWidth = AtLeast(ScaleToDpi(WarmupLabelWidth, dpi), WarmupLabelWidth);
    bool inSpan = false;
    for (uint32_t age = 0; age < points; ++age) {
        const int32_t x = rect.right - 1 - static_cast<int32_t>(age);
        picture.curve[age] = {x, RateY(NewestSample(ring, age), picture.scale, rect)};
        const bool warmup = NewestIsWarmup(ring, age);
        picture.curveWarmup[age] = warmup;
        if (!warmup) {
            inSpan = false;
            continue;
        }
        // The walk goes from right to left, so a span opens at its right end and each older sample
        // moves its left end. With the right edge at 400, warm-up ages 3 to 5 give right 396 and
        // left 394.
        if (!inSpan) picture.warmupSpans[picture.warmupSpanCount++] = {x, x, false};
        inSpan = true;
        GraphSpan& span = picture.warmupSpans[picture.warmupSpanCount - 1];
        span.left = x;
        // Worked out again for each added column, as a span only becomes wide enough while it
        // grows.
        span.labelled = span.right - span.left + 1 >= labelWidth;
    }
    picture.curveCount = static_cast<int32_t>(points);
}

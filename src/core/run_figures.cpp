/*
 * Turns request counts, slot times and latencies into the rates and text lines shown for a test. A
 * rate over several slots divides summed requests by summed time, so a short slot weighs only as
 * much as it lasted. LatencyText picks the unit and, from a microsecond up, leaves the decimals to
 * Scaled. The arithmetic is all in integers, and nothing is kept between calls.
 */
#include "core/run_figures.h"

#include "core/decimal_text.h"

namespace {

// `value` / `unit` with as many decimals as keep three significant figures, rounded half
// up: 12345 / 1000 gives "12.3".
std::u16string Scaled(uint64_t value, uint64_t unit) {
    const uint64_t whole = value / unit;
    // The decimals are chosen before rounding, so 9999 / 1000 keeps two and comes out as "10.00".
    const uint32_t decimals = whole >= 100 ? 0 : whole >= 10 ? 1 : 2;
    uint64_t scale = 1;
    for (uint32_t i = 0; i < decimals; ++i) scale *= 10;
    // For 12345 / 1000 the scale is 10: (123450 + 500) / 1000 = 123, split into 12 and 3.
    const uint64_t rounded = (value * scale + unit / 2) / unit;
    std::u16string text = DecimalText(rounded / scale);
    if (decimals > 0) {
        // The remainder loses its leading zeros as a number: 1050 / 1000 rounds to 105 hundredths,
        // whose remainder 5 must be padded to "05".
        std::u16string fraction = DecimalText(rounded % scale);
        while (fraction.size() < decimals) fraction.insert(fraction.begin(), u'0');
        text += u"." + fraction;
    }
    return text;
}

}  // namespace

uint64_t IopsOverMilliseconds(uint64_t requests, uint64_t elapsedMs) {
    if (elapsedMs == 0) return 0;
    // Multiplying first keeps the precision: 3 requests in 500 ms give 6, where 3 / 500 would
    // already be 0.
    return requests * 1000 / elapsedMs;
}

uint64_t NewestSlotsIops(const std::vector<uint32_t>& slotRequests, const std::vector<uint32_t>& slotMilliseconds,
                         size_t count) {
    // The two lists grow together; a shorter one limits both.
    const size_t slots = slotRequests.size() < slotMilliseconds.size() ? slotRequests.size() : slotMilliseconds.size();
    // The comparison keeps the unsigned subtraction from wrapping when fewer than `count` slots
    // exist.
    const size_t first = count < slots ? slots - count : 0;
    uint64_t requests = 0;
    uint64_t elapsedMs = 0;
    for (size_t i = first; i < slots; ++i) {
        requests += slotRequests[i];
        elapsedMs += slotMilliseconds[i];
    }
    return IopsOverMilliseconds(requests, elapsedMs);
}

uint64_t SlotsMilliseconds(const std::vector<uint32_t>& slotMilliseconds) {
    uint64_t sum = 0;
    for (const uint32_t ms : slotMilliseconds) sum += ms;
    return sum;
}

std::u16string StoppedByUserLine(uint64_t elapsedMs) {
    // 1250 ms become 1300 / 100 = 13 tenths, printed as "1.3".
    const uint64_t tenths = (elapsedMs + 50) / 100;
    return u"stopped by the user after " + DecimalText(tenths / 10) + u"." + DecimalText(tenths % 10) + u" s";
}

std::u16string StoppedInWarmupLine(uint64_t warmupMs) {
    const uint64_t tenths = (warmupMs + 50) / 100;
    return u"stopped by the user during the warm-up after " + DecimalText(tenths / 10) + u"." +
           DecimalText(tenths % 10) + u" s: nothing was measured";
}

std::u16string LatencyText(uint64_t nanoseconds) {
    if (nanoseconds < 1000) return DecimalText(nanoseconds) + u"ns";
    // Rounding may carry a value into the next unit (999.96us is "1.00ms").
    if (nanoseconds < 999500) return Scaled(nanoseconds, 1000) + u"us";
    // The limit is where rounding would reach 1000ms: 999499999 prints "999ms", and 999500000 goes
    // on to print "1.00s".
    if (nanoseconds < 999500000) return Scaled(nanoseconds, 1000000) + u"ms";
    return Scaled(nanoseconds, 1000000000) + u"s";
}

std::u16string FiguresLine(uint64_t iops, const LatencySummary& latency) {
    std::u16string line = u"iops: " + DecimalText(iops) + u" latency:";
    if (latency.count == 0) return line + u" none";
    line += u" min " + LatencyText(latency.min);
    line += u" mean " + LatencyText(latency.mean);
    line += u" p50 " + LatencyText(latency.p50);
    line += u" p90 " + LatencyText(latency.p90);
    line += u" p99 " + LatencyText(latency.p99);
    line += u" p99.9 " + LatencyText(latency.p999);
    line += u" max " + LatencyText(latency.max);
    return line;
}

/*
 * Turns a check's byte counts into one line of progress text, and a sweep's rates by zone into a
 * complete SVG document. Both functions work from their arguments alone and return a finished
 * string, so no state carries over between calls. Sizes of time and rate come from the small
 * UTF-16 helpers, which the plot converts to UTF-8 as it joins its byte string. The plot is
 * written in painting order, since SVG draws later elements over earlier ones: background, title,
 * grid, labels, curve and last the drop marker.
 */
#include "cli/check_report.h"

#include <cstdio>

#include "core/decimal_text.h"
#include "core/format_scaled.h"
#include "core/utf8.h"

namespace {

std::u16string Size(uint64_t bytes) { return SizeText(bytes); }
std::u16string Rate(uint64_t bytesPerSecond) { return RateText(bytesPerSecond); }

// "1h02m03s", "4m05s", "6s".
std::u16string Duration(uint64_t seconds) {
    // 3723 seconds give 3723 / 3600 = 1 hour, 62 % 60 = 2 minutes and 3723 % 60 = 3 seconds, so
    // "1h02m03s". The leading part is not padded.
    const uint64_t hours = seconds / 3600;
    const uint64_t minutes = seconds / 60 % 60;
    const uint64_t rest = seconds % 60;
    const auto two = [](uint64_t value) { return (value < 10 ? u"0" : u"") + DecimalText(value); };
    if (hours > 0) return DecimalText(hours) + u"h" + two(minutes) + u"m" + two(rest) + u"s";
    if (minutes > 0) return DecimalText(minutes) + u"m" + two(rest) + u"s";
    return DecimalText(rest) + u"s";
}

}  // namespace

std::u16string CheckProgressLine(CheckPhase phase, uint64_t bytesDone, uint64_t bytesTotal, uint32_t sweepSlots) {
    if (phase == CheckPhase::ProbeWrite || phase == CheckPhase::ProbeRead) return u"check: probe\r\n";
    // The total counts the fill and the read-back together, so one phase spans half of it.
    const uint64_t span = bytesTotal / 2;
    const bool reading = phase == CheckPhase::ReadBack || phase == CheckPhase::Done;
    // Reading starts where the fill ended: with a total of 200 and 150 done, 50 of 100 are read
    // back, shown as 50%. The clamp keeps the unsigned subtraction from wrapping when fewer bytes
    // than the span are done.
    const uint64_t into = reading ? bytesDone - (bytesDone > span ? span : bytesDone) : bytesDone;
    // An empty span counts as complete, which also avoids dividing by zero.
    const uint64_t percent = span == 0 ? 100 : into * 100 / span;
    std::u16string line = (reading ? u"check: read back " : u"check: write ") + DecimalText(percent) + u"%";
    if (sweepSlots > 0 && bytesDone > 0 && bytesDone < bytesTotal) {
        const uint64_t milliseconds = uint64_t{sweepSlots} * 500;
        // Time spent scaled by bytes left over bytes done: 10 slots are 5000 ms, so 50 of 200
        // bytes done leave 150 * 5000 / 50 / 1000 = 15 seconds. The product is taken in 128 bits
        // because bytes times milliseconds can exceed 64 on a large target.
        const auto left = static_cast<uint64_t>(static_cast<__int128>(bytesTotal - bytesDone) * milliseconds /
                                                bytesDone / 1000);
        line += u", " + Duration(left) + u" left";
    }
    return line + u"\r\n";
}

std::string RateSvg(const PositionRates& sweep, const std::string& title) {
    const std::vector<uint64_t> rates = ZoneRates(sweep);
    constexpr int Width = 800, Height = 400, Left = 80, Right = 20, Top = 40, Bottom = 50;
    constexpr int PlotWidth = Width - Left - Right, PlotHeight = Height - Top - Bottom;
    // Starting at 1 keeps y() from dividing by zero when there are no rates or they are all zero.
    uint64_t highest = 1;
    for (const uint64_t rate : rates) highest = rate > highest ? rate : highest;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(Width) + "\" height=\"" + std::to_string(Height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    std::string escaped;
    // The title is free text inside an XML element, where these characters would be read as
    // markup. They are ASCII, so the bytes of a UTF-8 sequence pass through unchanged.
    for (const char c : title) {
        if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '&') escaped += "&amp;";
        else escaped += c;
    }
    svg += "<text x=\"" + std::to_string(Left) + "\" y=\"24\" font-size=\"14\">" + escaped + "</text>\n";
    const auto x = [&](double zone) { return Left + zone * PlotWidth / PositionZoneCount; };
    // SVG's y grows downward: rate 0 lands at 40 + 310 = 350 and the highest rate at 40.
    const auto y = [&](uint64_t rate) { return Top + PlotHeight - static_cast<double>(rate) * PlotHeight / highest; };
    char number[64];
    // Axes and their labels: the rate up the side, the position in percent along the bottom.
    svg += "<g stroke=\"#888\">\n";
    for (int step = 0; step <= 4; ++step) {
        const double at = Top + PlotHeight - step * PlotHeight / 4.0;
        snprintf(number, sizeof number, "%.1f", at);
        svg += std::string("<line x1=\"") + std::to_string(Left) + "\" x2=\"" + std::to_string(Left + PlotWidth) +
               "\" y1=\"" + number + "\" y2=\"" + number + "\" stroke-opacity=\"0.3\"/>\n";
    }
    svg += "</g>\n";
    for (int step = 0; step <= 4; ++step) {
        const double at = Top + PlotHeight - step * PlotHeight / 4.0;
        // Multiplying before dividing keeps the label close to its grid line: a highest of 10
        // gives 30 / 4 = 7 at step 3, not 2 * 3 = 6.
        const std::string label = Utf8FromUtf16(Rate(highest * static_cast<uint64_t>(step) / 4));
        snprintf(number, sizeof number, "%.1f", at + 4);
        svg += "<text x=\"" + std::to_string(Left - 6) + "\" y=\"" + number + "\" text-anchor=\"end\">" + label +
               "</text>\n";
    }
    for (int percent = 0; percent <= 100; percent += 10) {
        snprintf(number, sizeof number, "%.1f", x(percent));
        svg += std::string("<text x=\"") + number + "\" y=\"" + std::to_string(Top + PlotHeight + 18) +
               "\" text-anchor=\"middle\">" + std::to_string(percent) + "%</text>\n";
    }
    svg += "<text x=\"" + std::to_string(Left + PlotWidth / 2) + "\" y=\"" + std::to_string(Height - 8) +
           "\" text-anchor=\"middle\">position in the swept span</text>\n";
    // The axes are already drawn, so a run without rates still yields a valid document that says
    // why the plot is empty.
    if (rates.empty()) {
        svg += "<text x=\"" + std::to_string(Left + 20) + "\" y=\"" + std::to_string(Top + PlotHeight / 2) +
               "\">The test did not sweep to the end of the target: no rate across it.</text>\n";
        return svg + "</svg>\n";
    }
    std::string points;
    // Two points per zone, at its left and right edge with the same rate, draw a flat step instead
    // of a slope between zones.
    for (uint32_t zone = 0; zone < rates.size(); ++zone) {
        snprintf(number, sizeof number, "%.1f,%.1f %.1f,%.1f ", x(zone), y(rates[zone]), x(zone + 1), y(rates[zone]));
        points += number;
    }
    svg += "<polyline fill=\"none\" stroke=\"#1a8a1a\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
    const RateDrop drop = FindSweepDrop(sweep);
    if (drop.found) {
        snprintf(number, sizeof number, "%.1f", x(drop.zone));
        svg += std::string("<line x1=\"") + number + "\" x2=\"" + number + "\" y1=\"" + std::to_string(Top) +
               "\" y2=\"" + std::to_string(Top + PlotHeight) + "\" stroke=\"#c00\" stroke-dasharray=\"4 3\"/>\n";
        svg += std::string("<text x=\"") + number + "\" y=\"" + std::to_string(Top - 4) +
               "\" fill=\"#c00\" text-anchor=\"middle\">drop: " + Utf8FromUtf16(Rate(drop.before)) + " to " +
               Utf8FromUtf16(Rate(drop.after)) + "</text>\n";
    }
    return svg + "</svg>\n";
}

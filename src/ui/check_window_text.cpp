#include "ui/check_window_text.h"

#include "core/decimal_text.h"
#include "log/check_verdict.h"
#include "ui/duration_text.h"

namespace {

// A log line without its tag ("check: ") and its line end: the figures line is one line.
std::u16string Untagged(const std::u16string& line, std::u16string_view tag) {
    std::u16string text = line.rfind(tag, 0) == 0 ? line.substr(tag.size()) : line;
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
    return text;
}

}  // namespace

std::u16string CheckPositionText(CheckPhase phase, uint64_t bytesDone, uint64_t bytesTotal, uint32_t sweepSlots) {
    if (phase == CheckPhase::ProbeWrite || phase == CheckPhase::ProbeRead) return u"探测";
    const uint64_t span = bytesTotal / 2;
    const bool reading = phase == CheckPhase::ReadBack || phase == CheckPhase::Done;
    const uint64_t into = reading ? bytesDone - (bytesDone > span ? span : bytesDone) : bytesDone;
    const uint64_t percent = span == 0 ? 100 : (into > span ? span : into) * 100 / span;
    std::u16string text = (reading ? u"读 " : u"写 ") + DecimalText(percent) + u"%";
    if (sweepSlots > 0 && bytesDone > 0 && bytesDone < bytesTotal) {
        const uint64_t milliseconds = uint64_t{sweepSlots} * SampleIntervalMs;
        // Done and total are at most the target twice over; a long check's product of
        // bytes and milliseconds needs more than 64 bits.
        const long double left = static_cast<long double>(bytesTotal - bytesDone) * milliseconds / bytesDone;
        const int32_t shown = left >= MaxDurationMs ? MaxDurationMs : static_cast<int32_t>(left);
        text += u" " + CountdownText(shown);
    }
    return text;
}

std::u16string CheckFiguresText(const ReadBackTally& tally, uint64_t spanBytes, bool endedByProbe,
                                const PositionRates& sweep) {
    const std::vector<std::u16string> verdict = CheckVerdictLines(tally, spanBytes, endedByProbe);
    std::u16string text = verdict.empty() ? std::u16string() : Untagged(verdict.front(), u"check: ");
    const std::u16string rate = RateVerdictLine(sweep);
    if (!rate.empty()) text += u"    " + Untagged(rate, u"rate: ");
    return text;
}

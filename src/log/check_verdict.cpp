/*
 * Turns what a check tallied and what a sweep measured into finished UTF-16 lines. The verdict
 * side reads a ReadBackTally: one line when no byte is bad, otherwise a summary, the kinds of bad
 * data and, for aliased data, the pair of offsets. The rate side goes through ZoneRates, whose
 * empty result for an incomplete sweep leaves both rate lines empty too. Sizes and scaled rates
 * all end in SizeText, so equal counts read alike in every line.
 */
#include "log/check_verdict.h"

#include "core/decimal_text.h"
#include "core/format_scaled.h"
#include "core/utf8.h"

namespace {

std::u16string Size(uint64_t bytes) { return SizeText(bytes); }
std::u16string Rate(uint64_t bytesPerSecond) { return RateText(bytesPerSecond); }

// "0 (0 B)": a byte offset and its size.
std::u16string Offset(int64_t offset) {
    return DecimalText(static_cast<uint64_t>(offset)) + u" (" + Size(static_cast<uint64_t>(offset)) + u")";
}

// The wording has to read on both after "bad blocks held" and after an offset and colon, the two
// places that use it. A verdict without a case, Good among them, gives an empty text, not a null
// pointer, so it can always be appended.
const char16_t* HeldText(BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::Aliased: return u"data written for another offset (aliased)";
        case BlockVerdict::Misdirected: return u"data of a nearby offset (misdirected)";
        case BlockVerdict::Stale: return u"data of an earlier write (stale)";
        case BlockVerdict::Lost: return u"no data of this test (lost)";
        case BlockVerdict::Corrupt: return u"damaged data (corrupt)";
        case BlockVerdict::ReadError: return u"read errors";
        default: return u"";
    }
}

std::u16string Word(BlockVerdict verdict) { return Utf16FromUtf8(BlockVerdictWord(verdict)); }

}  // namespace

std::vector<std::u16string> CheckVerdictLines(const ReadBackTally& tally, uint64_t spanBytes, bool endedByProbe) {
    std::vector<std::u16string> lines;
    const uint64_t good = tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)];
    if (BadBytes(tally) == 0) {
        lines.push_back(u"check: all " + DecimalText(good) + u" bytes verified (" + Size(good) + u")\r\n");
        return lines;
    }
    // A check ended by the probe covered checkedBytes, not the span; set against spanBytes, the
    // bytes never checked would look bad.
    const uint64_t of = endedByProbe ? tally.checkedBytes : spanBytes;
    std::u16string first = endedByProbe ? u"check: the probe found bad blocks and ended the check: " : u"check: ";
    first += DecimalText(good) + u" of " + DecimalText(of) + (endedByProbe ? u" probed" : u"") +
             u" bytes read back their own data (" + Size(good) + u" of " + Size(of) + u"); first bad offset " +
             Offset(tally.firstBadOffset) + u": " + Word(tally.firstBadKind) + u"\r\n";
    lines.push_back(first);
    std::u16string held = u"check: bad blocks held";
    const char16_t* separator = u" ";
    // Index 0 is left out and kinds without bytes are skipped, so the separator becomes a comma
    // only after the first kind actually printed.
    for (uint32_t k = 1; k < BlockVerdictCount; ++k) {
        if (tally.bytes[k] == 0) continue;
        held += separator + std::u16string(HeldText(static_cast<BlockVerdict>(k))) + u" " + Size(tally.bytes[k]);
        separator = u", ";
    }
    lines.push_back(held + u"\r\n");
    // Offset 0 can itself hold aliased data, so a negative value is what stands for none.
    if (tally.aliasedAt >= 0) {
        lines.push_back(u"check: offset " + Offset(tally.aliasedAt) + u" holds the data written for offset " +
                        Offset(tally.aliasedFrom) + u"\r\n");
    }
    return lines;
}

std::u16string VerifyFailureText(const ReadBackTally& findings) {
    return u"the first bad read-back was at offset " + Offset(findings.firstBadOffset) + u": " +
           HeldText(findings.firstBadKind) + u"\r\n";
}

std::vector<uint64_t> ZoneRates(const PositionRates& sweep) {
    std::vector<uint64_t> rates;
    if (!sweep.complete) return rates;
    for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) rates.push_back(ZoneRate(sweep, zone));
    return rates;
}

std::u16string RateVerdictLine(const PositionRates& sweep) {
    // Fetched only to learn whether the sweep is complete; the figures below come from
    // FindSweepDrop.
    const std::vector<uint64_t> rates = ZoneRates(sweep);
    if (rates.empty()) return std::u16string();
    const RateDrop drop = FindSweepDrop(sweep);
    std::u16string line = u"rate: ";
    if (drop.found) {
        // The length before the drop counts from spanStart: a sweep from 1 GB that drops at 4 GB
        // reads "for the first 3.0 GB". The slowest zone's size below is its offset as it stands.
        const int64_t at = ZoneStart(sweep, drop.zone);
        line += Rate(drop.before) + u" for the first " + Size(static_cast<uint64_t>(at - sweep.spanStart)) +
                u", then " + Rate(drop.after);
    } else {
        line += u"no lasting drop";
    }
    const int64_t slowest = ZoneStart(sweep, drop.slowestZone);
    line += u"; slowest " + Rate(drop.slowestRate) + u" at " + DecimalText(drop.slowestZone) + u"% (" +
            Size(static_cast<uint64_t>(slowest)) + u")";
    return line + u"\r\n";
}

std::u16string RateSeriesLine(const PositionRates& sweep) {
    const std::vector<uint64_t> rates = ZoneRates(sweep);
    if (rates.empty()) return std::u16string();
    std::u16string line = u"rates (offset, bytes/s):";
    for (uint32_t zone = 0; zone < rates.size(); ++zone) {
        // Both numbers stay unscaled, so no precision is lost: zones at 0 and 1048576 might give
        // "0 900, 1048576 800".
        line += (zone == 0 ? u" " : u", ") + DecimalText(static_cast<uint64_t>(ZoneStart(sweep, zone))) + u" " +
                DecimalText(rates[zone]);
    }
    return line + u"\r\n";
}

std::u16string SizeText(uint64_t bytes) {
    constexpr size_t SizeUnits = 32;
    char16_t text[SizeUnits] = {};
    // The count is passed on as signed, so it has to stay below 2^63.
    FormatScaled(static_cast<int64_t>(bytes), 1024, text, SizeUnits, u"B");
    return text;
}

std::u16string RateText(uint64_t bytesPerSecond) { return SizeText(bytesPerSecond) + u"/s"; }

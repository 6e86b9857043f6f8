/*
 * Writes a RunReport as one line of JSON by appending text to a single string, with no tree in
 * between. RunJson sets the order of the members and calls the helpers for number lists, latency,
 * read-back findings and the position sweep. Its first member has no comma and the later ones
 * bring their own in front, so optional members can be left out freely. Text values go through
 * JsonString, which other reports can use as well.
 */
#include "log/run_json.h"

#include "core/run_figures.h"
#include "core/utf8.h"

namespace {

void AppendNumbers(const std::vector<uint32_t>& values, std::string& out) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    out += ']';
}

const char* Boolean(bool value) { return value ? "true" : "false"; }

// A negative offset in the tally means that nothing was found and becomes null. The first two
// members are written for every mode, the rest only for a check, chosen by the mode's word and not
// by a TestMode.
void AppendFindings(const RunReport& report, std::string& out) {
    const ReadBackTally& tally = report.readBack;
    const BlockVerdict kind = MainBadKind(tally);
    const bool bad = tally.firstBadOffset >= 0;
    out += ",\"firstBadOffset\":" + (bad ? std::to_string(tally.firstBadOffset) : std::string("null"));
    // Both conditions are needed: without a bad offset, or with Good as the main kind, there is no
    // bad kind to name.
    out += ",\"badKind\":" + (bad && kind != BlockVerdict::Good ? JsonString(BlockVerdictWord(kind)) : std::string("null"));
    if (report.mode != "check") return;
    out += ",\"verifiedBytes\":" + std::to_string(tally.bytes[static_cast<uint32_t>(BlockVerdict::Good)]);
    out += ",\"checkedBytes\":" + std::to_string(tally.checkedBytes);
    out += ",\"checkSpanBytes\":" + std::to_string(report.checkSpan);
    out += std::string(",\"probeOnly\":") + Boolean(report.probeOnly);
    out += ",\"badBytes\":{";
    // Value 0 gets no entry, which is why the comma test compares with 1 and not with 0.
    for (uint32_t k = 1; k < BlockVerdictCount; ++k) {
        if (k > 1) out += ',';
        out += JsonString(BlockVerdictWord(static_cast<BlockVerdict>(k))) + ":" + std::to_string(tally.bytes[k]);
    }
    out += '}';
    out += ",\"aliased\":";
    if (tally.aliasedAt >= 0) {
        out += "{\"offset\":" + std::to_string(tally.aliasedAt) + ",\"heldOffset\":" + std::to_string(tally.aliasedFrom) + "}";
    } else {
        out += "null";
    }
}

void AppendSweep(const PositionRates& sweep, std::string& out) {
    out += ",\"positionRates\":[";
    // Stays empty for an incomplete sweep, and that emptiness later decides whether slowestZone is
    // an object or null.
    std::vector<uint64_t> rates;
    if (sweep.complete) {
        for (uint32_t zone = 0; zone < PositionZoneCount; ++zone) {
            rates.push_back(ZoneRate(sweep, zone));
            if (zone > 0) out += ',';
            out += "[" + std::to_string(ZoneStart(sweep, zone)) + "," + std::to_string(rates.back()) + "]";
        }
    }
    out += ']';
    const RateDrop drop = FindSweepDrop(sweep);
    out += ",\"rateDrop\":";
    if (drop.found) {
        out += "{\"offset\":" + std::to_string(ZoneStart(sweep, drop.zone)) + ",\"before\":" +
               std::to_string(drop.before) + ",\"after\":" + std::to_string(drop.after) + "}";
    } else {
        out += "null";
    }
    out += ",\"slowestZone\":";
    // The slowest zone comes from the same result as the drop but does not depend on drop.found: a
    // complete sweep without a lasting drop still names it.
    if (!rates.empty()) {
        out += "{\"offset\":" + std::to_string(ZoneStart(sweep, drop.slowestZone)) + ",\"bytesPerSecond\":" +
               std::to_string(drop.slowestRate) + "}";
    } else {
        out += "null";
    }
}

// Added up in 64 bits because the total can outgrow one slot's type: 9000 slots of 500000 requests
// make 4500000000, more than 32 bits hold.
uint64_t Sum(const std::vector<uint32_t>& values) {
    uint64_t sum = 0;
    for (const uint32_t value : values) sum += value;
    return sum;
}

// Writes no comma in front, since its two callers, AppendLatency and AppendKind, have each placed
// one already.
void AppendLatencySummary(const LatencyHistogram& latency, std::string& out) {
    const LatencySummary summary = SummariseLatency(latency);
    out += "\"latency\":{\"count\":" + std::to_string(summary.count);
    out += ",\"minNs\":" + std::to_string(summary.min);
    out += ",\"meanNs\":" + std::to_string(summary.mean);
    out += ",\"p50Ns\":" + std::to_string(summary.p50);
    out += ",\"p90Ns\":" + std::to_string(summary.p90);
    out += ",\"p99Ns\":" + std::to_string(summary.p99);
    out += ",\"p999Ns\":" + std::to_string(summary.p999);
    out += ",\"maxNs\":" + std::to_string(summary.max) + "}";
}

void AppendLatency(const LatencyHistogram& latency, std::string& out) {
    out += ',';
    AppendLatencySummary(latency, out);
    out += ",\"latencyHistogram\":[";
    // Carries the position from one NextLatencyBucket call to the next; the loop ends when that
    // finds no further bucket.
    uint32_t cursor = 0;
    LatencyBucket bucket{};
    bool first = true;
    while (NextLatencyBucket(latency, cursor, bucket)) {
        if (!first) out += ',';
        first = false;
        out += "[" + std::to_string(bucket.lowest) + "," + std::to_string(bucket.highest) + "," +
               std::to_string(bucket.count) + "]";
    }
    out += ']';
}

// One kind of a read/write mix: ,"read":{"bytes":..,"iops":..,"latency":{..}}.
void AppendKind(const char* name, const KindFigures& figures, uint64_t elapsedMs, std::string& out) {
    out += ",\"" + std::string(name) + "\":{\"bytes\":" + std::to_string(figures.bytes);
    // Divides by the time of the whole test, not by time spent on this kind, so the read and write
    // rates of a mix share one base.
    out += ",\"iops\":" + std::to_string(IopsOverMilliseconds(figures.requests, elapsedMs)) + ",";
    AppendLatencySummary(figures.latency, out);
    out += '}';
}

}  // namespace

std::string JsonString(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // The loop has no increment of its own: DecodeUtf8 moves i past the bytes it used.
    for (size_t i = 0; i < text.size();) {
        const char32_t point = DecodeUtf8(text, i);
        switch (point) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            default:
                if (point < 0x20) {
                    out += "\\u00";
                    out += hex[point >> 4];
                    out += hex[point & 0xF];
                } else {
                    AppendUtf8(point, out);
                }
        }
    }
    return out + "\"";
}

// A mode without a case of its own is reported as "read".
const char* RunReportModeWord(TestMode mode) {
    switch (mode) {
        case Write: return "write";
        case WriteRead: return "write-read";
        case WriteReadVerify: return "verify";
        case Check: return "check";
        default: return "read";
    }
}

std::string RunJson(const RunReport& report) {
    std::string out = "{\"program\":" + JsonString(report.program);
    out += ",\"target\":" + JsonString(report.target);
    if (!report.suiteCell.empty()) out += ",\"suiteCell\":" + JsonString(report.suiteCell);
    out += ",\"mode\":" + JsonString(report.mode);
    // The member changes its type: the string "auto" for 0, otherwise a number, so a reader has to
    // accept both.
    out += ",\"blockSize\":" + (report.blockSize == 0 ? std::string("\"auto\"") : std::to_string(report.blockSize));
    // Left out when 0, so its presence alone tells that the requests were smaller than asked for.
    if (report.requestedBlockSize != 0) out += ",\"requestedBlockSize\":" + std::to_string(report.requestedBlockSize);
    out += ",\"streams\":" + std::to_string(report.streams);
    out += ",\"depth\":" + std::to_string(report.depth == 0 ? 1 : report.depth);
    out += ",\"timeSeconds\":" + std::to_string(report.timeSeconds);
    out += ",\"warmupSeconds\":" + std::to_string(report.warmupSeconds);
    if (report.mixReadPercent != 0) out += ",\"mixReadPercent\":" + std::to_string(report.mixReadPercent);
    out += ",\"offsetPercent\":" + std::to_string(report.offsetPercent);
    out += std::string(",\"burst\":") + Boolean(report.burst);
    out += std::string(",\"random\":") + Boolean(report.random);
    if (report.random) out += ",\"seed\":\"" + std::to_string(report.seed) + "\"";
    out += std::string(",\"zeros\":") + Boolean(report.zeros);
    out += ",\"slotsKB\":";
    AppendNumbers(report.slotKilobytes, out);
    out += ",\"slotsRequests\":";
    AppendNumbers(report.slotRequests, out);
    // Summed from the real slot lengths, so a last slot cut short does not lower the rates. The
    // overall iops and those of both mix kinds use this same value.
    const uint64_t elapsedMs = SlotsMilliseconds(report.slotMilliseconds);
    out += ",\"elapsedMs\":" + std::to_string(elapsedMs);
    out += ",\"bytesMoved\":" + std::to_string(report.bytesMoved);
    out += ",\"averageBytesPerSecond\":" + std::to_string(report.averageBytesPerSecond);
    out += ",\"iops\":" + std::to_string(IopsOverMilliseconds(Sum(report.slotRequests), elapsedMs));
    out += ",\"errors\":" + std::to_string(report.errors);
    out += std::string(",\"stoppedByUser\":") + Boolean(report.stoppedByUser);
    out += std::string(",\"stoppedInWarmup\":") + Boolean(report.stoppedInWarmup);
    out += ",\"blockSizes\":";
    AppendNumbers(report.blockSizes, out);
    AppendLatency(report.latency, out);
    // Depends on kindFigures and not on mixReadPercent: a test can have a mix set and still have
    // no figures for it.
    if (report.kindFigures) {
        AppendKind("read", report.reads, elapsedMs, out);
        AppendKind("write", report.writes, elapsedMs, out);
    }
    AppendFindings(report, out);
    AppendSweep(report.sweep, out);
    return out + "}\n";
}

/*
 * Turns a run's options and its CliRunRecord into text and into the RunReport for the JSON
 * summary. Log lines go through FormatLogText, a small printf that pairs each conversion with a
 * typed LogValue; terminal lines are built as UTF-16 and pass through ConsoleText, which settles
 * their line ending and encoding. The average, the figures and the stop line all work from the
 * record's per-slot lists, which hold no warm-up slots. Nothing here keeps state between calls, so
 * each text can be made again from the same record.
 */
#include "cli/cli_report.h"

#include "core/decimal_text.h"
#include "core/format_scaled.h"
#include "core/rate_ring.h"
#include "core/run_figures.h"
#include "core/utf8.h"
#include "engine/pass_plan.h"
#include "log/log_lines.h"
#include "log/start_line_text.h"

namespace {

// Readouts are formatted into this many units, as the window's are.
constexpr size_t ReadoutUnits = 64;

void AppendDecimal(int64_t value, std::u16string& out) { out += SignedDecimalText(value); }

// Falls back to an empty text rather than null, because the label becomes a LogValue, whose string
// view cannot be built from a null pointer.
const char16_t* ModeLabel(TestMode mode) {
    for (const ModeChoice& choice : modeChoices) {
        if (choice.mode == mode) return choice.label;
    }
    return u"";
}

std::u16string Readout(int64_t bytesPerSecond) {
    char16_t text[ReadoutUnits] = {};
    FormatScaled(bytesPerSecond, 1024, text, ReadoutUnits, u"B");
    return text;
}

}  // namespace

// Walks the format once, with `next` as the cursor into the values. A value of the wrong kind
// prints "?" and is not used up, so the next conversion that fits still gets it: "%i %s" with the
// single text "a" gives "? a". Values left over at the end are ignored.
std::u16string FormatLogText(const char16_t* format, std::initializer_list<LogValue> values) {
    std::u16string out;
    const LogValue* next = values.begin();
    const auto take = [&](bool wantText) -> const LogValue* {
        if (next == values.end() || next->isText != wantText) return nullptr;
        return next++;
    };
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        // Testing p[0] first keeps p[1] inside the string: when p[0] is an 'l', p[1] is at worst
        // the terminator.
        const bool wide = p[0] == u'l' && p[1] == u'l';
        if (wide) p += 2;
        // A format ending in "%" or "%ll" stops here; otherwise the loop's ++p would step over the
        // terminator and read on.
        if (*p == u'\0') break;
        // Only 's' asks for a text. Any other letter takes a number, so %d would print as %i does.
        const LogValue* value = take(*p == u's');
        if (!value) {
            out += u'?';
        } else if (*p == u's') {
            out += value->text;
        } else {
            // Without "ll" the upper 32 bits are dropped: 4294967301 (2^32 + 5) prints as 5, and
            // in full with %lli.
            AppendDecimal(wide ? value->number : static_cast<int32_t>(value->number), out);
        }
    }
    return out;
}

// The warm-up flag chooses only the format; both formats are given the same three values in the
// same order, so their conversions must stay in step.
std::u16string ResultLine(const RateSample& sample) {
    return FormatLogText(sample.warmup ? LogWarmupResultLineFormat : LogResultLineFormat, {LogRateKilobytesPerSecond(sample.kilobytes, sample.elapsedMs),
                                               sample.positionPercent, LogOffsetKilobytes(sample.offset)});
}

std::u16string BlockSizeLine(uint32_t blockSize) {
    return FormatLogText(LogBlockSizeLineFormat, {LogBlockSizeKilobytes(blockSize)});
}

namespace {

// A depth of 1 or less and a warm-up of 0 are not logged, which leaves four formats: depth 4 with
// no warm-up takes the depth one, depth 1 with 5 seconds the warm-up one. The values must follow
// the order of the format's conversions.
std::u16string StartLineWithoutMix(std::u16string_view timestamp, const CliOptions& options) {
    const std::u16string target = Utf16FromUtf8(options.target);
    const std::u16string blockSize = BlockSizeLogText(options.blockSize);
    const int32_t streams = static_cast<int32_t>(options.streamCount);
    const int32_t depth = static_cast<int32_t>(options.depth);
    const int32_t warmup = static_cast<int32_t>(options.warmupSeconds);
    if (depth > 1 && warmup != 0) {
        return FormatLogText(LogStartLineWithDepthAndWarmupFormat,
                             {timestamp, target, static_cast<int32_t>(options.startPercent), ModeLabel(options.mode),
                              blockSize, TestTypeLogText(options.burst, options.random), streams, depth, warmup});
    }
    if (depth > 1) {
        return FormatLogText(LogStartLineWithDepthFormat,
                             {timestamp, target, static_cast<int32_t>(options.startPercent), ModeLabel(options.mode),
                              blockSize, TestTypeLogText(options.burst, options.random), streams, depth});
    }
    // The warm-up is handed over in both cases; FormatLogText leaves it unused when the format has
    // no conversion for it.
    return FormatLogText(warmup != 0 ? LogStartLineWithWarmupFormat : LogStartLineFormat,
                         {timestamp, target, static_cast<int32_t>(options.startPercent), ModeLabel(options.mode),
                          blockSize, TestTypeLogText(options.burst, options.random),
                          static_cast<int32_t>(options.streamCount), static_cast<int32_t>(options.warmupSeconds)});
}

// "read: iops N p50 X p99 Y" of one kind of a mix.
std::u16string KindFiguresText(const char16_t* kind, const KindFigures& figures, uint64_t elapsedMs) {
    const LatencySummary latency = SummariseLatency(figures.latency);
    std::u16string text = kind;
    text += u": iops " + Utf16FromUtf8(std::to_string(IopsOverMilliseconds(figures.requests, elapsedMs)));
    // With no latency counted there are no percentiles to show, so the text ends after the iops.
    if (latency.count == 0) return text;
    return text + u" p50 " + LatencyText(latency.p50) + u" p99 " + LatencyText(latency.p99);
}

}  // namespace

// Builds the plain line first and puts the mix field into it, so that the four start formats need
// no variants for a mix. A read share of 0 means no mix.
std::u16string StartLine(std::u16string_view timestamp, const CliOptions& options) {
    std::u16string line = StartLineWithoutMix(timestamp, options);
    if (options.mixReadPercent == 0) return line;
    // A line of 80 units gets the field at 78. One shorter than two units gets it at its end,
    // since the unsigned subtraction would wrap round.
    const size_t end = line.size() >= 2 ? line.size() - 2 : line.size();  // before the CR LF
    line.insert(end, FormatLogText(LogStartLineMixField, {static_cast<int32_t>(options.mixReadPercent)}));
    return line;
}

std::u16string StopLine(std::u16string_view timestamp, uint32_t errorCount, std::u16string_view averageReadout) {
    return FormatLogText(LogStopLineFormat, {timestamp, static_cast<int32_t>(errorCount), averageReadout});
}

std::u16string FailedStopLine(std::u16string_view timestamp, uint32_t errorCount, std::u16string_view averageReadout,
                              std::u16string_view failure) {
    return FormatLogText(LogFailedStopLineFormat,
                         {timestamp, LogFailedErrorCount(errorCount), averageReadout, failure});
}

// Strips all trailing CR and LF units before adding one feed, so "a", "a\n" and "a\r\n" all come
// out as "a\n". An empty line still yields a feed.
std::string ConsoleText(std::u16string_view line) {
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.remove_suffix(1);
    return Utf8FromUtf16(line) + "\n";
}

std::u16string AverageReadout(const CliRunRecord& record) {
    return Readout(AverageBytesPerSecond(record.slotKilobytes, record.slotMilliseconds));
}

std::u16string AverageLine(const CliRunRecord& record) { return u"average: " + AverageReadout(record); }

// Sums the requests in 64 bits, as each slot's count is 32 bits wide. Reads and writes are divided
// by the same elapsed time as the whole, not by a time of their own.
std::u16string FiguresLine(const CliRunRecord& record) {
    uint64_t requests = 0;
    for (const uint32_t slot : record.slotRequests) requests += slot;
    const uint64_t elapsedMs = SlotsMilliseconds(record.slotMilliseconds);
    std::u16string line = FiguresLine(IopsOverMilliseconds(requests, elapsedMs), SummariseLatency(record.latency));
    if (!record.kindFigures) return line;
    return line + u"; " + KindFiguresText(u"read", record.reads, elapsedMs) + u"; " +
           KindFiguresText(u"write", record.writes, elapsedMs);
}

bool StoppedInWarmup(const CliRunRecord& record) {
    // The warm-up slot count is needed too: a test without a warm-up, stopped before its first
    // slot, also has an empty slot list. Two warm-up slots and no measured one give true; the
    // first measured slot makes it false.
    return record.stoppedByUser && record.warmupSlots != 0 && record.slotKilobytes.empty();
}

std::u16string StoppedLine(const CliRunRecord& record) {
    // The slot lists are empty in this case, so the time has to come from the warm-up's own total.
    if (StoppedInWarmup(record)) return StoppedInWarmupLine(record.warmupMilliseconds);
    return StoppedByUserLine(SlotsMilliseconds(record.slotMilliseconds));
}

std::string SummaryText(const CliOptions& options, const CliRunRecord& record) {
    std::string text = ConsoleText(AverageLine(record));
    if (record.errorCount != 0) text += "errors: " + std::to_string(record.errorCount) + "\n";
    if (record.stoppedByUser) text += ConsoleText(StoppedLine(record));
    text += ConsoleText(FiguresLine(record));
    if (options.random) text += "seed: " + std::to_string(options.seed) + "\n";
    return text;
}

// Settings are copied from the options and results from the record. The average is left unscaled,
// but comes from the same call as AverageReadout's, so the JSON and the terminal agree.
RunReport CliRunReport(const CliOptions& options, const CliRunRecord& record) {
    RunReport report{};
    report.program = "velmora-cli";
    report.target = options.target;
    report.mode = options.modeWord;
    report.blockSize = options.blockSize;
    // A target smaller than one block was moved in requests of less: that is what they were.
    const uint32_t longest = LongestRequest(options.blockSize, record.targetSize);
    // If LongestRequest gives 65536 for a block size of 1048576, the report carries 65536 and
    // keeps 1048576 as the requested size. A zero in either leaves the options' size alone.
    if (options.blockSize != 0 && longest != 0 && longest != options.blockSize) {
        report.blockSize = longest;
        report.requestedBlockSize = options.blockSize;
    }
    report.streams = options.streamCount;
    report.depth = options.depth;
    report.timeSeconds = options.seconds;
    report.warmupSeconds = options.warmupSeconds;
    report.stoppedInWarmup = StoppedInWarmup(record);
    report.offsetPercent = options.startPercent;
    report.burst = options.burst;
    report.random = options.random;
    report.seed = options.seed;
    report.zeros = options.zeros;
    report.slotKilobytes = record.slotKilobytes;
    report.slotRequests = record.slotRequests;
    report.slotMilliseconds = record.slotMilliseconds;
    report.bytesMoved = record.bytesMoved;
    report.averageBytesPerSecond = AverageBytesPerSecond(record.slotKilobytes, record.slotMilliseconds);
    report.errors = record.errorCount;
    report.stoppedByUser = record.stoppedByUser;
    report.blockSizes = record.blockSizes;
    report.latency = record.latency;
    report.readBack = record.readBack;
    report.checkSpan = record.checkSpan;
    report.probeOnly = record.checkEndedByProbe;
    report.sweep = record.sweep;
    report.mixReadPercent = options.mixReadPercent;
    // The flag goes with both kinds' figures: without a mix they are copied still empty, and only
    // the flag tells that from a mix that moved nothing.
    report.kindFigures = record.kindFigures;
    report.reads = record.reads;
    report.writes = record.writes;
    return report;
}

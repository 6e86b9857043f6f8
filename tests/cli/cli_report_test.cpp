#include "cli/cli_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Slots = std::vector<uint32_t>;

TEST(CliReport, ResultLineIsTheLogsLine) {
    // 1,234 KB in 500 ms is 2,468 KB/s; 3 TiB + 1,023 bytes is past what %i holds.
    const RateSample sample{1234, 42, (int64_t{3} << 40) + 1023, 7};
    EXPECT_EQ(ResultLine(sample), u"result: 2468KB/s\toffset: 42% 3221225472KB\r\n");
    EXPECT_EQ(ResultLine(RateSample{0, 0, 0, 0}), u"result: 0KB/s\toffset: 0% 0KB\r\n");
}

// A slot cut short by a stop gives its rate over the time it ran: 960 KB in 300 ms is the
// 3,200 KB/s of a whole slot of 1,600 KB, not a dip to 1,920.
TEST(CliReport, ResultLineOfACutSlotIsItsRateOverItsOwnTime) {
    const struct {
        uint32_t kilobytes;
        uint32_t elapsedMs;
        const char16_t* line;
    } cases[] = {
        {1600, 500, u"result: 3200KB/s\toffset: 1% 1024KB\r\n"},
        {960, 300, u"result: 3200KB/s\toffset: 1% 1024KB\r\n"},
        {64, 1, u"result: 64000KB/s\toffset: 1% 1024KB\r\n"},
        {7, 3, u"result: 2333KB/s\toffset: 1% 1024KB\r\n"},
        {0, 120, u"result: 0KB/s\toffset: 1% 1024KB\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultLine(RateSample{c.kilobytes, 1, 1 << 20, 0, 0, c.elapsedMs}), c.line) << c.elapsedMs;
    }
}

// A slot of the warm-up is shown as such on the terminal and in the log: the same fields,
// marked, so that no reader takes it for the test's.
TEST(CliReport, ResultLineOfAWarmupSlotIsMarked) {
    RateSample sample{1600, 3, 1 << 20, 0, 20, 500, true};
    EXPECT_EQ(ResultLine(sample), u"result: 3200KB/s\toffset: 3% 1024KB\twarmup\r\n");
    sample.warmup = false;
    EXPECT_EQ(ResultLine(sample), u"result: 3200KB/s\toffset: 3% 1024KB\r\n");
}

TEST(CliReport, BlockSizeLineIsTheLogsLine) {
    EXPECT_EQ(BlockSizeLine(131072), u"blocksize: 128KB\r\n");
    EXPECT_EQ(BlockSizeLine(16777216), u"blocksize: 16384KB\r\n");
}

TEST(CliReport, StartLineNamesTheTargetModeSizeTypeAndStreams) {
    CliOptions options;
    options.mode = WriteReadVerify;
    options.target = "/var/tmp/a b/\xE6\x96\x87\xE4\xBB\xB6.img";  // "文件" in UTF-8
    options.startPercent = 7;
    options.burst = true;
    options.streamCount = 4;
    EXPECT_EQ(StartLine(u"2024-05-01 13:45:07", options),
              u"[Test Start 2024-05-01 13:45:07]\tdrive: /var/tmp/a b/文件.img\tstart_offset: 7\tmode: 写+读+效验"
              u"\tblocksize: Auto\ttype: burst\tparallel: 4\r\n");

    options.mode = Read;
    options.target = "/dev/loop3";
    options.startPercent = 0;
    options.blockSize = 65536;
    options.blockSizeIndex = 7;
    options.burst = false;
    options.streamCount = 1;
    EXPECT_EQ(StartLine(u"T", options), u"[Test Start T]\tdrive: /dev/loop3\tstart_offset: 0\tmode: 读"
                                        u"\tblocksize: 64KB\ttype: sequential\tparallel: 1\r\n");

    // A warm-up adds its seconds as a last field; without one the line stays as it was.
    options.warmupSeconds = 30;
    EXPECT_EQ(StartLine(u"T", options), u"[Test Start T]\tdrive: /dev/loop3\tstart_offset: 0\tmode: 读"
                                        u"\tblocksize: 64KB\ttype: sequential\tparallel: 1\twarmup: 30\r\n");
}

// Depth 1 keeps the line older scripts read; a deeper test names its depth after the streams.
TEST(CliReport, StartLineNamesTheDepthOnlyAboveOne) {
    CliOptions options;
    options.mode = Read;
    options.target = "/dev/loop3";
    options.random = true;
    options.streamCount = 4;
    const struct {
        uint32_t depth;
        const char16_t* ending;
    } cases[] = {
        {1, u"\tparallel: 4\r\n"},
        {2, u"\tparallel: 4\tdepth: 2\r\n"},
        {32, u"\tparallel: 4\tdepth: 32\r\n"},
    };
    for (const auto& c : cases) {
        options.depth = c.depth;
        EXPECT_EQ(StartLine(u"T", options), std::u16string(u"[Test Start T]\tdrive: /dev/loop3\tstart_offset: 0\tmode: 读"
                                                           u"\tblocksize: Auto\ttype: random") + c.ending)
            << "depth " << c.depth;
    }
    // With a warm-up too: the depth, then the warm-up's seconds.
    options.depth = 8;
    options.warmupSeconds = 5;
    EXPECT_EQ(StartLine(u"T", options), u"[Test Start T]\tdrive: /dev/loop3\tstart_offset: 0\tmode: 读"
                                        u"\tblocksize: Auto\ttype: random\tparallel: 4\tdepth: 8\twarmup: 5\r\n");
}

// A mix is one more field after all the others; a test without one keeps its line.
TEST(CliReport, StartLineNamesTheMixLastOnlyWithOne) {
    CliOptions options;
    options.mode = Write;
    options.target = "t";
    options.streamCount = 2;
    const struct {
        uint32_t depth;
        uint32_t warmup;
        uint32_t mix;
        const char16_t* ending;
    } cases[] = {
        {1, 0, 0, u"\tparallel: 2\r\n"},
        {1, 0, 70, u"\tparallel: 2\tmix: 70\r\n"},
        {1, 3, 100, u"\tparallel: 2\twarmup: 3\tmix: 100\r\n"},
        {4, 0, 1, u"\tparallel: 2\tdepth: 4\tmix: 1\r\n"},
        {4, 3, 30, u"\tparallel: 2\tdepth: 4\twarmup: 3\tmix: 30\r\n"},
    };
    for (const auto& c : cases) {
        options.depth = c.depth;
        options.warmupSeconds = c.warmup;
        options.mixReadPercent = c.mix;
        const std::u16string line = StartLine(u"T", options);
        const std::u16string ending = c.ending;
        ASSERT_GE(line.size(), ending.size());
        EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << c.depth << " " << c.warmup << " " << c.mix;
        EXPECT_EQ(line.find(u"\r\n"), line.size() - 2);
    }
}

TEST(CliReport, StopLineCarriesErrorsAndTheAverageReadout) {
    EXPECT_EQ(StopLine(u"2024-05-01 13:45:17", 3, u"1.5 MB"),
              u"[Test Stop 2024-05-01 13:45:17]\terrors: 3\taverage: 1.5 MB\r\n");
}

// The stop line's fields stay where scripts read them; a failed test never shows 0 errors.
TEST(CliReport, FailedStopLineKeepsTheStopFieldsWithAtLeastOneErrorAndTheReasonLast) {
    EXPECT_EQ(FailedStopLine(u"T", 0, u"0.0 B", u"Cannot open \"/x\": No such file or directory"),
              u"[Test Stop T]\terrors: 1\taverage: 0.0 B\tfailed: Cannot open \"/x\": No such file or directory\r\n");
    EXPECT_EQ(FailedStopLine(u"T", 4, u"1.0 MB", u"engine"), u"[Test Stop T]\terrors: 4\taverage: 1.0 MB\tfailed: engine\r\n");
}

TEST(CliReport, ConsoleTextEndsInOneLineFeedAndIsUtf8) {
    EXPECT_EQ(ConsoleText(u"blocksize: 64KB\r\n"), "blocksize: 64KB\n");
    EXPECT_EQ(ConsoleText(u"average: 2.0 MB"), "average: 2.0 MB\n");
    EXPECT_EQ(ConsoleText(u"mode: 读\r\n"), "mode: \xE8\xAF\xBB\n");
}

TEST(CliReport, AverageIsTheReadoutOfTheNewestTwentySlots) {
    const struct {
        Slots slots;
        int64_t bytesPerSecond;
        const char16_t* line;
    } cases[] = {
        {{}, 0, u"average: 0.0 B"},
        {{1024, 1024}, 2097152, u"average: 2.0 MB"},
        // Whole kilobytes per slot, as the readout takes the mean: (3 + 4) / 2 is 3.
        {{3, 4}, 6144, u"average: 6.0 KB"},
        // 768 KB per slot is 1.5 MiB/s.
        {{512, 1024}, 1572864, u"average: 1.5 MB"},
        // Twenty-five slots: the first five (before the last ten seconds) do not count.
        {{9999, 9999, 9999, 9999, 9999, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512,
          512, 512, 512, 512, 512},
         1048576,
         u"average: 1024.0 KB"},
    };
    for (const auto& c : cases) {
        CliRunRecord record;
        record.slotKilobytes = c.slots;
        record.slotMilliseconds.assign(c.slots.size(), 500);
        EXPECT_EQ(AverageBytesPerSecond(c.slots, record.slotMilliseconds), c.bytesPerSecond) << c.slots.size();
        EXPECT_EQ(AverageLine(record), c.line) << c.slots.size();
    }
}

// A slot cut short counts at its rate over the time it ran, as the graph draws it.
TEST(CliReport, AverageTakesACutSlotAtItsRate) {
    const struct {
        Slots slots;
        Slots milliseconds;
        int64_t bytesPerSecond;
    } cases[] = {
        {{1024, 1024, 308}, {500, 500, 150}, 2097152},  // 308 KB in 150 ms is 1,026 KB a slot
        {{1024, 1024, 614}, {500, 500, 300}, 2095104},  // (1024 + 1024 + 1023) / 3 is 1,023
        {{1024, 0}, {500, 20}, 1048576},                // nothing in its 20 ms: a slot of 0
        {{1024}, {}, 2097152},                          // a slot whose time is not known is whole
    };
    for (const auto& c : cases) EXPECT_EQ(AverageBytesPerSecond(c.slots, c.milliseconds), c.bytesPerSecond);
}

// After the slots: the average first and as it always was, then the errors, that the user
// stopped the test and when, the figures, and the seed.
TEST(CliReport, SummarySaysAfterTheAverageThatTheUserStoppedTheTest) {
    CliOptions options;
    CliRunRecord record;
    record.slotKilobytes = {1024, 1024, 614};
    record.slotRequests = {16, 16, 9};
    record.slotMilliseconds = {500, 500, 300};
    EXPECT_EQ(SummaryText(options, record), "average: 2.0 MB\niops: 31 latency: none\n");

    record.stoppedByUser = true;
    record.errorCount = 2;
    options.random = true;
    options.seed = 7;
    EXPECT_EQ(SummaryText(options, record),
              "average: 2.0 MB\nerrors: 2\nstopped by the user after 1.3 s\niops: 31 latency: none\nseed: 7\n");
}

// A mix's figures line adds each kind's rate and latency after the test's own.
TEST(CliReport, FiguresLineSplitsAMixByKind) {
    CliRunRecord record;
    record.slotRequests = {30, 10};
    record.slotMilliseconds = {500, 500};
    RecordLatency(record.latency, 1000);
    EXPECT_EQ(FiguresLine(record).find(u";"), std::u16string::npos);
    record.kindFigures = true;
    record.reads.requests = 28;
    record.writes.requests = 12;
    for (int i = 0; i < 28; ++i) RecordLatency(record.reads.latency, 2000);
    RecordLatency(record.writes.latency, 50);
    const std::u16string line = FiguresLine(record);
    EXPECT_EQ(line.substr(line.find(u"; ")), u"; read: iops 28 p50 2.00us p99 2.00us; write: iops 12 p50 50ns p99 50ns");
    // Untimed: no latency to give.
    record.reads.latency = LatencyHistogram{};
    record.writes.latency = LatencyHistogram{};
    const std::u16string untimed = FiguresLine(record);
    EXPECT_EQ(untimed.substr(untimed.find(u"; ")), u"; read: iops 28; write: iops 12");
}

// Stopped before its warm-up was over, a test measured nothing: its average is 0 and the
// line after it says why, in place of the time it ran. Stopped after it, the time is the
// test's own, the warm-up's not in it.
TEST(CliReport, SummaryOfATestStoppedInItsWarmupSaysNothingWasMeasured) {
    CliOptions options;
    options.warmupSeconds = 5;
    CliRunRecord record;
    record.stoppedByUser = true;
    record.warmupSlots = 2;
    record.warmupMilliseconds = 620;
    record.errorCount = 1;
    EXPECT_EQ(SummaryText(options, record), "average: 0.0 B\nerrors: 1\nstopped by the user during the warm-up after "
                                            "0.6 s: nothing was measured\niops: 0 latency: none\n");
    EXPECT_TRUE(StoppedInWarmup(record));
    const RunReport report = CliRunReport(options, record);
    EXPECT_EQ(report.warmupSeconds, 5u);
    EXPECT_TRUE(report.stoppedInWarmup);
    EXPECT_EQ(report.averageBytesPerSecond, 0);
    EXPECT_TRUE(report.slotKilobytes.empty());

    record.warmupSlots = 10;
    record.warmupMilliseconds = 5000;
    record.slotKilobytes = {1024, 614};
    record.slotRequests = {16, 9};
    record.slotMilliseconds = {500, 300};
    EXPECT_FALSE(StoppedInWarmup(record));
    EXPECT_EQ(SummaryText(options, record),
              "average: 2.0 MB\nerrors: 1\nstopped by the user after 0.8 s\niops: 31 latency: none\n");
    EXPECT_FALSE(CliRunReport(options, record).stoppedInWarmup);

    // A test that ran its time is not stopped in anything.
    record.stoppedByUser = false;
    record.slotKilobytes.clear();
    EXPECT_FALSE(StoppedInWarmup(record));
}

TEST(CliReport, FormatLogTextReadsTheConversionsOfTheLogsFormats) {
    EXPECT_EQ(FormatLogText(u"%i|%lli|%s|%%", {int64_t{-5}, int64_t{1} << 40, u"x"}), u"-5|1099511627776|x|%");
    // %i reads 32 bits, as the system's printf does.
    EXPECT_EQ(FormatLogText(u"%i", {int64_t{1} << 32}), u"0");
    // A conversion without its value is visible, never read from nowhere.
    EXPECT_EQ(FormatLogText(u"%i %s", {int64_t{1}}), u"1 ?");
    EXPECT_EQ(FormatLogText(u"%s", {int64_t{1}}), u"?");
}

TEST(CliReport, Utf8AndUtf16ConvertBothWaysAndReplaceWhatIsNotText) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"plain", u"plain"},
        {"\xE6\x96\x87", u"文"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF" "b", u"a\uFFFDb"},            // not a lead byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate in UTF-8
        {"\xE6\x96", u"\uFFFD\uFFFD"},         // cut short
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf8FromUtf16(u"\U0001F600\u6587x"), "\xF0\x9F\x98\x80\xE6\x96\x87x");
    EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

TEST(CliReport, JsonStringEscapesWhatJsonRequires) {
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\"");
    EXPECT_EQ(JsonString(std::string(1, '\0')), "\"\\u0000\"");
    EXPECT_EQ(JsonString("/dev/\xE6\x96\x87"), "\"/dev/\xE6\x96\x87\"");
    EXPECT_EQ(JsonString("bad\xFF"), "\"bad\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString(""), "\"\"");
}

TEST(CliReport, RunJsonHoldsTheSettingsAndEveryFigure) {
    CliOptions options;
    options.mode = WriteRead;
    options.modeWord = "write-read";
    options.target = "/var/tmp/\"x\".img";
    options.streamCount = 2;
    options.seconds = 3;
    options.startPercent = 50;
    options.zeros = true;
    CliRunRecord record;
    record.slotKilobytes = {100, 200, 300};
    record.slotRequests = {10, 20, 30};
    record.slotMilliseconds = {500, 500, 500};
    record.blockSizes = {65536, 131072};
    record.errorCount = 1;
    record.bytesMoved = 614500;
    RecordLatency(record.latency, 5);
    RecordLatency(record.latency, 5);
    RecordLatency(record.latency, 90);
    EXPECT_EQ(RunJson(CliRunReport(options, record)),
              "{\"program\":\"velmora-cli\",\"target\":\"/var/tmp/\\\"x\\\".img\",\"mode\":\"write-read\","
              "\"blockSize\":\"auto\",\"streams\":2,\"depth\":1,\"timeSeconds\":3,\"warmupSeconds\":0,\"offsetPercent\":50,\"burst\":false,"
              "\"random\":false,\"zeros\":true,\"slotsKB\":[100,200,300],\"slotsRequests\":[10,20,30],"
              "\"elapsedMs\":1500,\"bytesMoved\":614500,\"averageBytesPerSecond\":409600,\"iops\":40,\"errors\":1,"
              "\"stoppedByUser\":false,\"stoppedInWarmup\":false,\"blockSizes\":[65536,131072],\"latency\":{\"count\":3,\"minNs\":5,\"meanNs\":33,\"p50Ns\":5,"
              "\"p90Ns\":90,\"p99Ns\":90,\"p999Ns\":90,\"maxNs\":90},\"latencyHistogram\":[[5,5,2],[90,90,1]],"
              "\"firstBadOffset\":null,\"badKind\":null,\"positionRates\":[],\"rateDrop\":null,\"slowestZone\":null}\n");

    options.blockSize = 1048576;
    options.blockSizeIndex = 11;
    options.random = true;
    options.seed = 18446744073709551615u;
    options.depth = 8;
    EXPECT_EQ(RunJson(CliRunReport(options, CliRunRecord{})),
              "{\"program\":\"velmora-cli\",\"target\":\"/var/tmp/\\\"x\\\".img\",\"mode\":\"write-read\","
              "\"blockSize\":1048576,\"streams\":2,\"depth\":8,\"timeSeconds\":3,\"warmupSeconds\":0,\"offsetPercent\":50,\"burst\":false,"
              "\"random\":true,\"seed\":\"18446744073709551615\",\"zeros\":true,\"slotsKB\":[],\"slotsRequests\":[],"
              "\"elapsedMs\":0,\"bytesMoved\":0,\"averageBytesPerSecond\":0,\"iops\":0,\"errors\":0,"
              "\"stoppedByUser\":false,\"stoppedInWarmup\":false,\"blockSizes\":[],"
              "\"latency\":{\"count\":0,\"minNs\":0,\"meanNs\":0,\"p50Ns\":0,\"p90Ns\":0,\"p99Ns\":0,\"p999Ns\":0,"
              "\"maxNs\":0},\"latencyHistogram\":[],\"firstBadOffset\":null,\"badKind\":null,"
              "\"positionRates\":[],\"rateDrop\":null,\"slowestZone\":null}\n");
}

// A mix names its share of reads after the warm-up, and each kind's bytes, rate and
// latency after the test's own histogram; without one, neither is there (above).
TEST(CliReport, RunJsonOfAMixGivesEachKind) {
    CliOptions options;
    options.mode = Write;
    options.modeWord = "write";
    options.target = "t";
    options.seconds = 1;
    options.mixReadPercent = 70;
    CliRunRecord record;
    record.slotKilobytes = {40};
    record.slotRequests = {10};
    record.slotMilliseconds = {500};
    record.bytesMoved = 40960;
    record.kindFigures = true;
    record.reads.bytes = 28672;
    record.reads.requests = 7;
    record.writes.bytes = 12288;
    record.writes.requests = 3;
    RecordLatency(record.reads.latency, 100);
    RecordLatency(record.writes.latency, 30);
    const std::string json = RunJson(CliRunReport(options, record));
    EXPECT_NE(json.find("\"warmupSeconds\":0,\"mixReadPercent\":70,\"offsetPercent\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"latencyHistogram\":[],\"read\":{\"bytes\":28672,\"iops\":14,\"latency\":{\"count\":1,"
                        "\"minNs\":100,\"meanNs\":100,\"p50Ns\":100,\"p90Ns\":100,\"p99Ns\":100,\"p999Ns\":100,"
                        "\"maxNs\":100}},\"write\":{\"bytes\":12288,\"iops\":6,\"latency\":{\"count\":1,\"minNs\":30,"
                        "\"meanNs\":30,\"p50Ns\":30,\"p90Ns\":30,\"p99Ns\":30,\"p999Ns\":30,\"maxNs\":30}},"
                        "\"firstBadOffset\""),
              std::string::npos)
        << json;
    // Kinds are written only when the run stored them.
    record.kindFigures = false;
    const std::string none = RunJson(CliRunReport(options, record));
    EXPECT_NE(none.find("\"mixReadPercent\":70"), std::string::npos);
    EXPECT_EQ(none.find("\"read\":"), std::string::npos);
}

// Stopped in its third slot: the slots say how long each ran, the figures are over that
// time, and the report says the user ended the test.
TEST(CliReport, RunJsonOfAStoppedTestCountsTheTimeItRan) {
    CliOptions options;
    options.modeWord = "read";
    options.seconds = 10;
    options.blockSize = 65536;
    options.blockSizeIndex = 7;
    CliRunRecord record;
    record.targetSize = 1 << 30;
    record.slotKilobytes = {3200, 3200, 1920};
    record.slotRequests = {50, 50, 30};
    record.slotMilliseconds = {500, 500, 300};
    record.bytesMoved = 8320 * 1024;
    record.stoppedByUser = true;
    const std::string json = RunJson(CliRunReport(options, record));
    for (const char* part : {"\"blockSize\":65536,\"streams\"", "\"elapsedMs\":1300,\"bytesMoved\":8519680,",
                             "\"averageBytesPerSecond\":6553600,\"iops\":100,\"errors\":0,\"stoppedByUser\":true,"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

// Each request moved what the target held, not the block asked for: that is the block
// size, and the size asked for is kept beside it. A target of whole blocks, or one whose
// size is unknown, changes nothing.
TEST(CliReport, RunJsonGivesTheBlockSizeEachRequestMoved) {
    const struct {
        uint32_t asked;
        int64_t targetSize;
        const char* part;
    } cases[] = {
        {1048576, 4096, "\"blockSize\":4096,\"requestedBlockSize\":1048576,\"streams\""},
        {1048576, 4096 + 700, "\"blockSize\":4608,\"requestedBlockSize\":1048576,\"streams\""},
        {4096, 512, "\"blockSize\":512,\"requestedBlockSize\":4096,\"streams\""},
        {1048576, 1048576, "\"blockSize\":1048576,\"streams\""},
        {1048576, (1 << 20) + 4096, "\"blockSize\":1048576,\"streams\""},
        {65536, 0, "\"blockSize\":65536,\"streams\""},
        {0, 4096, "\"blockSize\":\"auto\",\"streams\""},
    };
    for (const auto& c : cases) {
        CliOptions options;
        options.blockSize = c.asked;
        CliRunRecord record;
        record.targetSize = c.targetSize;
        const std::string json = RunJson(CliRunReport(options, record));
        EXPECT_NE(json.find(c.part), std::string::npos) << c.part << " in " << json;
    }
}

}  // namespace

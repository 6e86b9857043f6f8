/*
 * Feeds argument lists, without a program name, to ParseCliOptions and checks its three outcomes:
 * Run with filled CliOptions, Help, and Error with a message. Tests of accepted input go through
 * Parsed and look at single fields or at values derived from them, such as the duration in
 * milliseconds. ParseBlockSizeRow is also called directly, to tie size texts to rows of
 * blockSizeChoices. Refused input sits in one table at the end, where each case gives the whole
 * message, so rewording a message or moving a limit means changing that table too.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Expects the arguments to be accepted and prints the parser's message if they are not. It uses
// EXPECT_EQ because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one; after a failure the caller's own checks still run on whatever options
// came back.
CliOptions Parsed(const Args& args) {
    const CliParse parse = ParseCliOptions(args);
    EXPECT_EQ(parse.outcome, CliParseOutcome::Run) << parse.error;
    return parse.options;
}

TEST(CliOptions, DefaultsWithOnlyTheTestAndTheTarget) {
    const CliOptions o = Parsed({"read", "/var/tmp/disk.img"});
    EXPECT_EQ(o.mode, Read);
    EXPECT_EQ(o.modeWord, "read");
    EXPECT_EQ(o.target, "/var/tmp/disk.img");
    // Auto is stored as size 0 together with table row 0; code that needs a real block size has to
    // handle the 0 first.
    EXPECT_EQ(o.blockSize, 0u);
    EXPECT_EQ(o.blockSizeIndex, 0);
    EXPECT_EQ(o.streamCount, 1u);
    EXPECT_EQ(o.depth, 1u);
    EXPECT_EQ(o.seconds, 10u);
    EXPECT_EQ(CliDurationMs(o), 10000);
    EXPECT_EQ(CliWarmupMs(o), 0u);
    EXPECT_EQ(o.startPercent, 0u);
    EXPECT_FALSE(o.burst);
    EXPECT_FALSE(o.zeros);
    EXPECT_TRUE(o.logPath.empty());
    EXPECT_FALSE(o.json);
    EXPECT_FALSE(o.destroyData);
}

TEST(CliOptions, EachTestWordSelectsItsMode) {
    const struct {
        const char* word;
        TestMode mode;
    } cases[] = {{"read", Read}, {"write", Write}, {"write-read", WriteRead}, {"verify", WriteReadVerify}};
    for (const auto& c : cases) {
        // The three writing words parse to Run here without --destroy-data, so for them the parser
        // only records that flag and leaves acting on it to its caller.
        const CliOptions o = Parsed({c.word, "t"});
        EXPECT_EQ(o.mode, c.mode) << c.word;
        EXPECT_EQ(o.modeWord, c.word);
        EXPECT_EQ(WritesTarget(o.mode), c.mode != Read) << c.word;
    }
}

TEST(CliOptions, EverySwitchSetsItsField) {
    // Switches stand before, between and after the two plain arguments; only the order of those
    // two matters, the test word first and the target second.
    const CliOptions o = Parsed({"--json", "write", "--block", "4M", "--streams", "16", "--time", "2145600", "dev",
                                 "--offset", "99", "--burst", "--zeros", "--log", "run.log", "--destroy-data",
                                 "--warmup", "600"});
    EXPECT_EQ(o.mode, Write);
    EXPECT_EQ(o.target, "dev");
    EXPECT_EQ(o.blockSize, 4194304u);
    // Row 1 is 1K and each row doubles the size, so 4M, which is 4096K or 2^12 K, is row 1 + 12 =
    // 13.
    EXPECT_EQ(o.blockSizeIndex, 13);
    EXPECT_EQ(o.streamCount, 16u);
    EXPECT_EQ(o.seconds, 2145600u);
    // The longest time is 2,145,600,000 ms, just under the 2,147,483,647 a signed 32-bit count
    // holds. Raising the limit on seconds would need a look at each place that keeps milliseconds
    // in 32 bits.
    EXPECT_EQ(CliDurationMs(o), MaxDurationMs);
    EXPECT_EQ(o.warmupSeconds, 600u);
    EXPECT_EQ(CliWarmupMs(o), 600000u);
    EXPECT_EQ(o.startPercent, 99u);
    EXPECT_TRUE(o.burst);
    EXPECT_TRUE(o.zeros);
    EXPECT_EQ(o.logPath, "run.log");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.destroyData);
}

TEST(CliOptions, RandomTakesAnyChosenSeedOrLeavesItToTheRun) {
    // The largest 64-bit value has to survive unchanged, so the seed cannot pass through a signed
    // or floating-point number on its way.
    const CliOptions chosen = Parsed({"read", "t", "--random", "--seed", "18446744073709551615"});
    EXPECT_TRUE(chosen.random);
    EXPECT_TRUE(chosen.seedGiven);
    EXPECT_EQ(chosen.seed, UINT64_MAX);
    // Zero is a valid seed, which is why seedGiven exists: the value alone cannot tell a chosen 0
    // from no choice.
    EXPECT_EQ(Parsed({"read", "t", "--random", "--seed=0"}).seed, 0u);
    const CliOptions open = Parsed({"read", "t", "--random"});
    EXPECT_TRUE(open.random);
    EXPECT_FALSE(open.seedGiven);
    EXPECT_FALSE(Parsed({"read", "t"}).random);
    EXPECT_TRUE(Parsed({"read", "t", "--no-latency"}).untimed);
    EXPECT_FALSE(open.untimed);
}

// Up to 1 GiB of buffers (a read and a write one per lane) is allowed, the limit itself too;
// Auto counts at the largest block the tuner may reach.
TEST(CliOptions, DepthIsTakenWhileTheBuffersFit) {
    // The need is streams x depth x 2 buffers x block size. 16 streams at depth 32 with 1M blocks
    // take 512 x 2 x 1 MB = 1024 MB, exactly the limit; with Auto counted as 16M, 32 lanes reach
    // the same 1024 MB, as 4 x 8, 1 x 32, 16 x 2 and 2 x 16 do here. The last case shows that a
    // repeated --depth keeps the later value.
    const struct {
        Args args;
        uint32_t streams;
        uint32_t depth;
    } cases[] = {
        {{"read", "t", "--depth", "1"}, 1, 1},
        {{"read", "t", "--depth=8", "--streams", "4"}, 4, 8},
        {{"read", "t", "--depth", "32"}, 1, 32},
        {{"read", "t", "--depth", "32", "--streams", "16", "--block", "32K"}, 16, 32},
        {{"read", "t", "--depth", "32", "--streams", "16", "--block", "1M"}, 16, 32},
        {{"read", "t", "--depth", "2", "--streams", "16"}, 16, 2},
        {{"write", "t", "--depth", "4", "--streams", "16", "--block", "4M"}, 16, 4},
        {{"check", "t", "--depth", "16", "--streams", "2", "--destroy-data"}, 2, 16},
        {{"read", "t", "--depth", "3", "--depth", "5"}, 1, 5},
    };
    for (const auto& c : cases) {
        const CliOptions o = Parsed(c.args);
        EXPECT_EQ(o.streamCount, c.streams) << testing::PrintToString(c.args);
        EXPECT_EQ(o.depth, c.depth) << testing::PrintToString(c.args);
    }
}

// A write test's mix, from none to all reads; without --mix there is none.
TEST(CliOptions, MixIsTheShareOfReadsOfAWriteTest) {
    const struct {
        Args args;
        // 0 stands both for no --mix and for --mix 0. The parser still has to know that the switch
        // was given, since the error table refuses --mix 0 for a verify test.
        uint32_t percent;
    } cases[] = {
        {{"write", "t"}, 0},
        {{"write", "t", "--mix", "0"}, 0},
        {{"write", "t", "--mix", "70", "--random"}, 70},
        {{"write", "t", "--mix=100"}, 100},
        {{"write", "t", "--mix", "1", "--mix", "30"}, 30},
        {{"--mix", "50", "write", "t", "--destroy-data", "--zeros"}, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.args).mixReadPercent, c.percent) << testing::PrintToString(c.args);
    }
}

TEST(CliOptions, ValuesMayFollowAnEqualsSign) {
    const CliOptions o =
        Parsed({"read", "t", "--block=8K", "--streams=3", "--time=2", "--offset=0", "--log=a=b", "--warmup=3"});
    EXPECT_EQ(o.blockSize, 8192u);
    EXPECT_EQ(o.streamCount, 3u);
    EXPECT_EQ(o.seconds, 2u);
    EXPECT_EQ(o.startPercent, 0u);
    // The argument is split at its first equals sign only, so a file name may contain more of
    // them.
    EXPECT_EQ(o.logPath, "a=b");
    EXPECT_EQ(o.warmupSeconds, 3u);
}

TEST(CliOptions, ALaterSwitchOverridesAnEarlierOne) {
    // Going back to auto must clear the size and the row together; a leftover row 11 beside size 0
    // would make the two fields disagree.
    const CliOptions o = Parsed({"read", "t", "--block", "1M", "--streams", "2", "--block", "auto", "--streams", "5"});
    EXPECT_EQ(o.blockSize, 0u);
    EXPECT_EQ(o.blockSizeIndex, 0);
    EXPECT_EQ(o.streamCount, 5u);
}

TEST(CliOptions, DoubleDashLetsTheTargetStartWithADash) {
    // The switch before the double dash still counts, while the name after it is taken as it
    // stands, dash and space included.
    const CliOptions o = Parsed({"read", "--time", "3", "--", "-odd name"});
    EXPECT_EQ(o.target, "-odd name");
    EXPECT_EQ(o.seconds, 3u);
    // A lone dash is a name, not a switch.
    EXPECT_EQ(Parsed({"read", "-"}).target, "-");
}

TEST(CliOptions, HelpWinsOverEverythingElse) {
    EXPECT_EQ(ParseCliOptions({"--help"}).outcome, CliParseOutcome::Help);
    // Without -h this line would fail for want of a target, so help has to be decided before the
    // check for missing arguments.
    EXPECT_EQ(ParseCliOptions({"read", "-h"}).outcome, CliParseOutcome::Help);
}

TEST(CliOptions, BlockSizeFormsNameTheTableRow) {
    const struct {
        const char* text;
        // The expected row, or -1 for a text that names none; 0 cannot mean failure because it is
        // the row of auto. Letter case and leading zeros do not matter, and a number without a
        // unit is in KB, so 1024 is 1M, row 11. The two huge values are 2^32 K, whose low 32 bits
        // are zero, and 2^64, one more than a uint64_t holds: both must be refused, not wrapped
        // into a small number.
        int32_t row;
    } cases[] = {
        {"auto", 0},  {"AUTO", 0},    {"Auto", 0},   {"1K", 1},     {"1", 1},      {"64K", 7},   {"64KB", 7},
        {"64kb", 7},  {"64k", 7},     {"64", 7},     {"512K", 10},  {"1M", 11},    {"1MB", 11},  {"1024K", 11},
        {"1024", 11}, {"16M", 15},    {"16mb", 15},  {"16384", 15}, {"0064K", 7},
        // None of the table's sizes, or not a size at all.
        {"0", -1},    {"0K", -1},     {"3K", -1},    {"32M", -1},   {"17M", -1},   {"64X", -1},  {"K", -1},
        {"", -1},     {"-64K", -1},   {"64 K", -1},  {"1.5M", -1},  {"64KiB", -1}, {"64B", -1},  {"autox", -1},
        {"4294967296K", -1},          {"18446744073709551616", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseBlockSizeRow(c.text), c.row) << '"' << c.text << '"';
}

TEST(CliOptions, EveryFixedRowOfTheTableCanBeNamedInKilobytes) {
    // Walks the table itself, so a new size between these bounds is covered without a change here.
    // The last row is included, and the division by 1024 is exact only while each size is a whole
    // number of KB.
    for (uint32_t row = FirstFixedBlockSizeRow; row <= LastBlockSizeRow; ++row) {
        const std::string kilobytes = std::to_string(blockSizeChoices[row].bytes / 1024);
        EXPECT_EQ(ParseBlockSizeRow(kilobytes + "K"), static_cast<int32_t>(row));
        const CliOptions o = Parsed({"read", "t", "--block", kilobytes + "KB"});
        EXPECT_EQ(o.blockSize, blockSizeChoices[row].bytes);
        EXPECT_EQ(o.blockSizeIndex, static_cast<int32_t>(row));
    }
}

// One refused command line and the complete message expected for it.
struct ErrorCase {
    Args args;
    std::string message;
};

// Adds nothing to the gtest base; it only gives the parameterized test a name, so that each
// ErrorCase runs and fails as a test of its own.
class CliOptionsError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CliOptionsError, IsRefusedWithAMessageNamingTheProblem) {
    const CliParse parse = ParseCliOptions(GetParam().args);
    EXPECT_EQ(parse.outcome, CliParseOutcome::Error);
    EXPECT_EQ(parse.error, GetParam().message);
    // The comparison above would accept a line break that was also typed into the table; this line
    // keeps such an entry out.
    EXPECT_EQ(parse.error.find('\n'), std::string::npos) << "one line";
}

// This and the next six texts end just before the quoted value, which With appends. Their limits
// are written out by hand, not built from the parser's constants, so a changed limit shows up as a
// failing case.
const char BlockMessage[] = "--block must be auto or a size of 1K, 2K, 4K ... 16M (a plain number is KB), got ";
const char StreamsMessage[] = "--streams must be a whole number from 1 to 16, got ";
// The cases include 2145601, one past the limit, and 4294967296, which is 2^32 and would become 0
// in 32 bits; the message has to quote the text as typed, not a converted number.
const char TimeMessage[] = "--time must be a whole number of seconds from 1 to 2145600, got ";
const char OffsetMessage[] = "--offset must be a whole number from 0 to 99, got ";
const char WarmupMessage[] = "--warmup must be a whole number of seconds from 0 to 600, got ";
// 4294967297 is 2^32 + 1 and would wrap to 1, a valid depth, so the range has to be checked before
// the number is narrowed to 32 bits.
const char DepthMessage[] = "--depth must be a whole number from 1 to 32, got ";
const char MixMessage[] = "--mix must be a whole number from 0 to 100 (percent of requests that read), got ";

// Puts the value in quotes without changing it, so an empty one, as from --block=, gives a message
// ending in two quotes.
std::string With(const char* message, const char* value) { return std::string(message) + "\"" + value + "\""; }

// Some cases differ only slightly. A value may start with one dash, so --streams -1 is a range
// error, but --log followed by --json lacks its value. An unknown switch is named without its
// =value. A seed of -1 is refused, though C's strtoull would turn it into the largest seed. The
// last three cases pass the buffer limit: 16 x 32 x 2 x 2 MB and 2 x 32 x 2 x 16 MB are 2048 MB,
// and 3 x 11 x 2 x 16 MB is 1056 MB, a single lane too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsError,
    testing::Values(
        ErrorCase{{}, "missing the test: read, write, write-read, verify, check or suite"},
        ErrorCase{{"--json"}, "missing the test: read, write, write-read, verify, check or suite"},
        ErrorCase{{"read"}, "missing the target: a file or a block device"},
        ErrorCase{{"read", "--time", "3"}, "missing the target: a file or a block device"},
        ErrorCase{{"copy", "t"}, "unknown test \"copy\": expected read, write, write-read, verify, check or suite"},
        ErrorCase{{"READ", "t"}, "unknown test \"READ\": expected read, write, write-read, verify, check or suite"},
        ErrorCase{{"read", ""}, "the target is an empty name"},
        ErrorCase{{"read", "t", "u"}, "unexpected argument \"u\""},
        ErrorCase{{"read", "t", "--fast"}, "unknown switch \"--fast\""},
        ErrorCase{{"read", "t", "-b", "64K"}, "unknown switch \"-b\""},
        ErrorCase{{"read", "t", "--fast=1"}, "unknown switch \"--fast\""},
        ErrorCase{{"read", "t", "--block"}, "--block needs a value"},
        ErrorCase{{"read", "t", "--burst", "--random"}, "--random and --burst exclude each other"},
        ErrorCase{{"read", "t", "--seed", "-1"},
                  "--seed must be a whole number from 0 to 18446744073709551615, got \"-1\""},
        ErrorCase{{"read", "t", "--seed", "1x"},
                  "--seed must be a whole number from 0 to 18446744073709551615, got \"1x\""},
        ErrorCase{{"read", "t", "--seed", "99999999999999999999"},
                  "--seed must be a whole number from 0 to 18446744073709551615, got \"99999999999999999999\""},
        ErrorCase{{"read", "t", "--streams"}, "--streams needs a value"},
        ErrorCase{{"read", "t", "--time"}, "--time needs a value"},
        ErrorCase{{"read", "t", "--offset"}, "--offset needs a value"},
        ErrorCase{{"read", "t", "--log"}, "--log needs a value"},
        ErrorCase{{"read", "t", "--log", "--json"}, "--log needs a value"},
        ErrorCase{{"read", "t", "--log="}, "--log needs a file name"},
        ErrorCase{{"read", "t", "--json=yes"}, "--json takes no value"},
        ErrorCase{{"read", "t", "--burst="}, "--burst takes no value"},
        ErrorCase{{"read", "t", "--block", "3K"}, With(BlockMessage, "3K")},
        ErrorCase{{"read", "t", "--block", "32M"}, With(BlockMessage, "32M")},
        ErrorCase{{"read", "t", "--block="}, With(BlockMessage, "")},
        ErrorCase{{"read", "t", "--streams", "0"}, With(StreamsMessage, "0")},
        ErrorCase{{"read", "t", "--streams", "17"}, With(StreamsMessage, "17")},
        ErrorCase{{"read", "t", "--streams", "-1"}, With(StreamsMessage, "-1")},
        ErrorCase{{"read", "t", "--streams", "two"}, With(StreamsMessage, "two")},
        ErrorCase{{"read", "t", "--time", "0"}, With(TimeMessage, "0")},
        ErrorCase{{"read", "t", "--time", "-5"}, With(TimeMessage, "-5")},
        ErrorCase{{"read", "t", "--time", "abc"}, With(TimeMessage, "abc")},
        ErrorCase{{"read", "t", "--time", "2145601"}, With(TimeMessage, "2145601")},
        ErrorCase{{"read", "t", "--time", "4294967296"}, With(TimeMessage, "4294967296")},
        ErrorCase{{"read", "t", "--time", "1.5"}, With(TimeMessage, "1.5")},
        ErrorCase{{"read", "t", "--time", "+3"}, With(TimeMessage, "+3")},
        ErrorCase{{"read", "t", "--offset", "100"}, With(OffsetMessage, "100")},
        ErrorCase{{"read", "t", "--offset", "-1"}, With(OffsetMessage, "-1")},
        ErrorCase{{"read", "t", "--offset", "5%"}, With(OffsetMessage, "5%")},
        ErrorCase{{"read", "t", "--warmup"}, "--warmup needs a value"},
        ErrorCase{{"read", "t", "--warmup", "601"}, With(WarmupMessage, "601")},
        ErrorCase{{"read", "t", "--warmup", "-1"}, With(WarmupMessage, "-1")},
        ErrorCase{{"read", "t", "--warmup", "1.5"}, With(WarmupMessage, "1.5")},
        ErrorCase{{"read", "t", "--warmup="}, With(WarmupMessage, "")},
        ErrorCase{{"check", "t", "--destroy-data", "--warmup", "5"},
                  "check counts every block it writes and reads: no --warmup"},
        ErrorCase{{"write", "t", "--mix"}, "--mix needs a value"},
        ErrorCase{{"write", "t", "--mix", "101"}, With(MixMessage, "101")},
        ErrorCase{{"write", "t", "--mix", "-1"}, With(MixMessage, "-1")},
        ErrorCase{{"write", "t", "--mix", "70%"}, With(MixMessage, "70%")},
        ErrorCase{{"write", "t", "--mix", "0.7"}, With(MixMessage, "0.7")},
        ErrorCase{{"write", "t", "--mix="}, With(MixMessage, "")},
        ErrorCase{{"read", "t", "--mix", "70"}, "--mix applies to the write test only, not to read"},
        ErrorCase{{"write-read", "t", "--mix", "70"}, "--mix applies to the write test only, not to write-read"},
        ErrorCase{{"verify", "t", "--mix", "0"}, "--mix applies to the write test only, not to verify"},
        ErrorCase{{"check", "t", "--destroy-data", "--mix", "50"}, "--mix applies to the write test only, not to check"},
        ErrorCase{{"read", "t", "--depth"}, "--depth needs a value"},
        ErrorCase{{"read", "t", "--depth", "0"}, With(DepthMessage, "0")},
        ErrorCase{{"read", "t", "--depth", "33"}, With(DepthMessage, "33")},
        ErrorCase{{"read", "t", "--depth", "-4"}, With(DepthMessage, "-4")},
        ErrorCase{{"read", "t", "--depth", "4294967297"}, With(DepthMessage, "4294967297")},
        ErrorCase{{"read", "t", "--depth", "q"}, With(DepthMessage, "q")},
        ErrorCase{{"read", "t", "--streams", "16", "--depth", "32", "--block", "2M"},
                  "16 streams at queue depth 32 with 2 MB blocks need 2048 MB of buffers, more than the 1024 MB "
                  "allowed; choose fewer streams, a lower queue depth or a smaller block size."},
        ErrorCase{{"verify", "t", "--streams", "2", "--depth", "32"},
                  "2 streams at queue depth 32 with Auto block size (up to 16 MB) need 2048 MB of buffers, more "
                  "than the 1024 MB allowed; choose fewer streams, a lower queue depth or a smaller block size."},
        ErrorCase{{"read", "t", "--streams", "3", "--depth", "11", "--block", "16M"},
                  "3 streams at queue depth 11 with 16 MB blocks need 1056 MB of buffers, more than the 1024 MB "
                  "allowed; choose fewer streams, a lower queue depth or a smaller block size."}));


}  // namespace

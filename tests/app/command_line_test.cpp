#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Args = std::vector<std::u16string>;

struct ModeCase {
    Args args;
    TestMode mode;
};

class CommandLineMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CommandLineMode, SelectsTheTestKind) {
    EXPECT_EQ(ParseCommandLine(GetParam().args).mode, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLineMode,
    ::testing::Values(ModeCase{{}, TestModeNone}, ModeCase{{u"/r"}, Read}, ModeCase{{u"-R"}, Read},
                      ModeCase{{u"/w", u"/r"}, Read},  // the later switch wins
                      ModeCase{{u"/r", u"/w"}, Write}, ModeCase{{u"/wr"}, WriteRead}, ModeCase{{u"/WR"}, WriteRead},
                      ModeCase{{u"/wR"}, WriteRead}, ModeCase{{u"/wrv"}, WriteReadVerify},
                      ModeCase{{u"-WRV"}, WriteReadVerify}, ModeCase{{u"/wv"}, Write}, ModeCase{{u"/wx"}, Write},
                      ModeCase{{u"/wrvxyz"}, WriteReadVerify}, ModeCase{{u"r"}, TestModeNone},
                      ModeCase{{u"/"}, TestModeNone}, ModeCase{{u"/q", u"/k"}, TestModeNone},
                      ModeCase{{u"/check"}, Check}, ModeCase{{u"-CHECK"}, Check}, ModeCase{{u"/Check", u"/r"}, Read},
                      ModeCase{{u"/wrv", u"/check"}, Check},
                      // Only the whole word is a check; other c... switches are nothing.
                      ModeCase{{u"/chk"}, TestModeNone}, ModeCase{{u"/checks"}, TestModeNone},
                      ModeCase{{u"/c"}, TestModeNone},
                      // A whole word, not a write test by its first letter.
                      ModeCase{{u"/warmup", u"5"}, TestModeNone}, ModeCase{{u"/r", u"-WarmUp", u"5"}, Read},
                      ModeCase{{u"/warm", u"5"}, Write}));

TEST(CommandLine, DestroyDataNeedsExactCapitals) {
    CommandLineSettings upper = ParseCommandLine({u"/DESTROYDATA", u"/r"});
    EXPECT_TRUE(upper.noConfirm);
    EXPECT_EQ(upper.drive, u"");
    EXPECT_EQ(upper.mode, Read);

    // Small letters make it the drive switch, which swallows the next argument.
    CommandLineSettings lower = ParseCommandLine({u"/destroydata", u"/r"});
    EXPECT_FALSE(lower.noConfirm);
    EXPECT_EQ(lower.drive, u"/r");
    EXPECT_EQ(lower.mode, TestModeNone);

    EXPECT_FALSE(ParseCommandLine({u"/DESTROYDATAX", u"e"}).noConfirm);
    EXPECT_TRUE(ParseCommandLine({u"-DESTROYDATA"}).noConfirm);
}

struct DriveCase {
    std::u16string value;
    std::u16string stored;
};

class CommandLineDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(CommandLineDrive, NormalisesTheDrive) {
    EXPECT_EQ(ParseCommandLine({u"/d", GetParam().value}).drive, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineDrive,
    ::testing::Values(DriveCase{u"c", u"c:"}, DriveCase{u"Z", u"Z:"}, DriveCase{u"C:\\", u"C:"},
                      DriveCase{u"C:", u"C:"}, DriveCase{u"PHYSICALDRIVE2", u"PHYSICALDRIVE2"},
                      DriveCase{u"\\\\.\\E:", u"\\\\.\\E:"}, DriveCase{u"1", u"1"},  // not a letter
                      DriveCase{u"C:/", u"C:/"}, DriveCase{u"C:\\x", u"C:\\x"},
                      DriveCase{std::u16string(80, u'x'), std::u16string(63, u'x')}));

struct StreamCase {
    std::u16string value;
    uint32_t streams;
};

class CommandLineStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CommandLineStreams, LimitsTheStreamCount) {
    EXPECT_EQ(ParseCommandLine({u"/p", GetParam().value}).streamCount, GetParam().streams);
}

INSTANTIATE_TEST_SUITE_P(Counts, CommandLineStreams,
                         ::testing::Values(StreamCase{u"0", 1}, StreamCase{u"1", 1}, StreamCase{u"4", 4},
                                           StreamCase{u"16", 16}, StreamCase{u"17", 16}, StreamCase{u"40", 16},
                                           StreamCase{u"-3", 16}, StreamCase{u"abc", 1}));

struct DepthCase {
    std::vector<std::u16string> arguments;
    uint32_t depth;
};

class CommandLineDepth : public ::testing::TestWithParam<DepthCase> {};

// Out of range, a depth is held to its limits as the stream count is; a later /q wins, and
// a /q with no value after it leaves the depth alone.
TEST_P(CommandLineDepth, LimitsTheQueueDepth) {
    EXPECT_EQ(ParseCommandLine(GetParam().arguments).depth, GetParam().depth);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, CommandLineDepth,
    ::testing::Values(DepthCase{{}, 1}, DepthCase{{u"/q", u"0"}, 1}, DepthCase{{u"/q", u"1"}, 1},
                      DepthCase{{u"/q", u"8"}, 8}, DepthCase{{u"-Q", u"32"}, 32}, DepthCase{{u"/q", u"33"}, 32},
                      DepthCase{{u"/q", u"-3"}, 32}, DepthCase{{u"/q", u"abc"}, 1},
                      DepthCase{{u"/q", u"4", u"/q", u"16"}, 16}, DepthCase{{u"/q", u"4", u"/q"}, 4}));

// The streams and the depth are apart: neither moves the other.
TEST(CommandLine, DepthAndStreamsAreSeparateSettings) {
    const CommandLineSettings s = ParseCommandLine({u"/r", u"/q", u"8", u"/p", u"2", u"/x"});
    EXPECT_EQ(s.depth, 8u);
    EXPECT_EQ(s.streamCount, 2u);
    EXPECT_EQ(s.mode, Read);
    EXPECT_TRUE(s.exitAfterTest);
}

TEST(CommandLine, DefaultsWithoutSwitches) {
    CommandLineSettings s = ParseCommandLine({});
    EXPECT_EQ(s.streamCount, 1u);
    EXPECT_EQ(s.durationMs, 0);
    EXPECT_EQ(s.blockSize, 0u);
    EXPECT_FALSE(s.logRequested || s.exitAfterTest || s.noConfirm || s.showSyntax);
}

TEST(CommandLine, ExitNeedsATestSwitch) {
    EXPECT_FALSE(ParseCommandLine({u"/x"}).exitAfterTest);
    EXPECT_FALSE(WantsConsole(ParseCommandLine({u"/x"})));
    CommandLineSettings unattended = ParseCommandLine({u"/x", u"/r"});
    EXPECT_TRUE(unattended.exitAfterTest);
    EXPECT_TRUE(WantsConsole(unattended));
    EXPECT_FALSE(WantsConsole(ParseCommandLine({u"/r"})));
}

TEST(CommandLine, LogSwitchWithAndWithoutFile) {
    CommandLineSettings last = ParseCommandLine({u"/r", u"/l"});
    EXPECT_TRUE(last.logRequested);
    EXPECT_EQ(last.logPath, u"");

    CommandLineSettings named = ParseCommandLine({u"/l", u"C:\\logs\\run.txt", u"/r"});
    EXPECT_TRUE(named.logRequested);
    EXPECT_EQ(named.logPath, u"C:\\logs\\run.txt");
    EXPECT_EQ(named.mode, Read);

    // The value is the next argument whatever it looks like.
    CommandLineSettings swallowed = ParseCommandLine({u"/l", u"/x", u"/r"});
    EXPECT_EQ(swallowed.logPath, u"/x");
    EXPECT_FALSE(swallowed.exitAfterTest);

    EXPECT_EQ(ParseCommandLine({u"/l", std::u16string(300, u'a')}).logPath.size(), 259u);
}

TEST(CommandLine, ValueSwitchAsLastArgumentStoresNothing) {
    const std::u16string switches[] = {u"/d", u"/t", u"/b", u"/o", u"/z", u"/p"};
    for (const std::u16string& sw : switches) {
        CommandLineSettings s = ParseCommandLine({u"/r", sw});
        EXPECT_EQ(s.drive, u"");
        EXPECT_EQ(s.file, u"");
        EXPECT_EQ(s.durationMs, 0);
        EXPECT_EQ(s.blockSize, 0u);
        EXPECT_EQ(s.startPercent, 0u);
        EXPECT_EQ(s.streamCount, 1u);
        EXPECT_EQ(s.mode, Read);
    }
}

TEST(CommandLine, NumbersAndLimits) {
    EXPECT_EQ(ParseCommandLine({u"/t", u"90"}).durationMs, 90000);
    EXPECT_EQ(ParseCommandLine({u"/t", u"0"}).durationMs, 0);
    // Durations the window's timers cannot hold are clamped, never wrapped.
    EXPECT_EQ(ParseCommandLine({u"/t", u"-5"}).durationMs, 0);
    EXPECT_EQ(ParseCommandLine({u"/t", u"3000000"}).durationMs, MaxDurationMs);
    EXPECT_EQ(ParseCommandLine({u"/t", u"2145600"}).durationMs, MaxDurationMs);

    EXPECT_EQ(ParseCommandLine({u"/b", u"64"}).blockSize, 65536u);
    EXPECT_EQ(ParseCommandLine({u"/b", u"16384"}).blockSize, 16777216u);
    // A size the block-size list does not offer means Auto.
    EXPECT_EQ(ParseCommandLine({u"/b", u"100"}).blockSize, 0u);
    EXPECT_EQ(ParseCommandLine({u"/b", u"32768"}).blockSize, 0u);

    // The start position is clamped where it is taken: it later multiplies the target's size.
    const std::pair<const char16_t*, uint32_t> percents[] = {
        {u"50", 50},           {u"0", 0},   {u"99", 99},  {u"100", 99},
        {u"150", 99},          {u"-5", 0},  {u"x", 0},    {u"4294967301", 99},  // its low 32 bits would say 5
        {u"-9223372036854775807", 0},
    };
    for (const auto& [text, expected] : percents) {
        EXPECT_EQ(ParseCommandLine({u"/o", text}).startPercent, expected) << std::u16string(text).size();
    }

    EXPECT_EQ(ParseCommandLine({u"/z", u"D:\\data\\test.bin"}).file, u"D:\\data\\test.bin");
    // A path too long for the drive list is flagged to be refused; a later /z may replace it.
    EXPECT_TRUE(ParseCommandLine({u"/z", std::u16string(256, u'f')}).fileTooLong);
    EXPECT_FALSE(ParseCommandLine({u"/z", std::u16string(255, u'f')}).fileTooLong);
    EXPECT_FALSE(ParseCommandLine({u"/z", std::u16string(300, u'f'), u"/z", u"x.bin"}).fileTooLong);
}

// /warmup takes whole seconds from 0 to 600 and nothing else: a value it cannot take is
// refused with the text as given, never clamped or read as 0, and so is a warm-up with the
// check. A later /warmup wins over an earlier one, as every switch does.
TEST(CommandLine, WarmupTakesWholeSecondsUpTo600) {
    struct Case {
        Args args;
        uint32_t seconds;
        std::u16string refusal;
    };
    const std::u16string range = u"/warmup takes whole seconds from 0 to 600, got ";
    const std::u16string withCheck =
        u"The whole-target check counts every block it writes and reads back: /warmup does not apply to /check.";
    const Case cases[] = {
        {{}, 0, u""},
        {{u"/r", u"/warmup", u"5"}, 5, u""},
        {{u"/warmup", u"0", u"/r"}, 0, u""},
        {{u"/warmup", u"600"}, 600, u""},
        {{u"/warmup", u"007"}, 7, u""},
        {{u"/warmup", u"601"}, 0, range + u"\"601\"."},
        {{u"/warmup", u"-1"}, 0, range + u"\"-1\"."},
        {{u"/warmup", u"1.5"}, 0, range + u"\"1.5\"."},
        {{u"/warmup", u"/x"}, 0, range + u"\"/x\"."},
        {{u"/warmup", u""}, 0, range + u"\"\"."},
        {{u"/warmup", u"4294967301"}, 0, range + u"\"4294967301\"."},
        {{u"/r", u"/warmup"}, 0, range + u"nothing."},
        {{u"/warmup", u"abc", u"/warmup", u"3"}, 3, u""},
        {{u"/warmup", u"3", u"/warmup", u"abc"}, 3, range + u"\"abc\"."},
        {{u"/check", u"/warmup", u"5"}, 5, withCheck},
        {{u"/warmup", u"5", u"/check", u"/r"}, 5, u""},
        {{u"/check", u"/warmup", u"0"}, 0, u""},
    };
    for (const Case& c : cases) {
        const CommandLineSettings s = ParseCommandLine(c.args);
        EXPECT_EQ(s.warmupSeconds, c.seconds) << c.args.size();
        EXPECT_EQ(s.refusal, c.refusal) << c.args.size();
    }
    // /warmup's value is its own: "/warmup /x" is refused, and no /x was given.
    EXPECT_FALSE(ParseCommandLine({u"/r", u"/warmup", u"/x"}).exitAfterTest);
}

// /mix takes a whole percent from 0 to 100 with the write test, and nothing else: a value it
// cannot take, or a mix with any other test (or none), is refused, never clamped or dropped.
// A later /mix wins; a good /warmup after a bad /mix does not take its refusal away.
TEST(CommandLine, MixTakesAWholePercentWithTheWriteTestOnly) {
    struct Case {
        Args args;
        uint32_t percent;
        std::u16string refusal;
    };
    const std::u16string range = u"/mix takes a whole percent of reads from 0 to 100, got ";
    const std::u16string writeOnly = u"/mix applies to the write test (/w) only.";
    const Case cases[] = {
        {{u"/w"}, 0, u""},
        {{u"/w", u"/mix", u"70"}, 70, u""},
        {{u"/MIX", u"0", u"/w"}, 0, u""},
        {{u"/w", u"-mix", u"100"}, 100, u""},
        {{u"/w", u"/mix", u"007"}, 7, u""},
        {{u"/w", u"/mix", u"101"}, 0, range + u"\"101\"."},
        {{u"/w", u"/mix", u"-1"}, 0, range + u"\"-1\"."},
        {{u"/w", u"/mix", u"70%"}, 0, range + u"\"70%\"."},
        {{u"/w", u"/mix", u""}, 0, range + u"\"\"."},
        {{u"/w", u"/mix"}, 0, range + u"nothing."},
        {{u"/w", u"/mix", u"abc", u"/mix", u"30"}, 30, u""},
        {{u"/w", u"/mix", u"abc", u"/warmup", u"3"}, 0, range + u"\"abc\"."},
        {{u"/w", u"/warmup", u"abc", u"/mix", u"30"}, 30, u"/warmup takes whole seconds from 0 to 600, got \"abc\"."},
        {{u"/r", u"/mix", u"70"}, 70, writeOnly},
        {{u"/wr", u"/mix", u"70"}, 70, writeOnly},
        {{u"/wrv", u"/mix", u"0"}, 0, writeOnly},
        {{u"/check", u"/mix", u"50"}, 50, writeOnly},
        {{u"/mix", u"50"}, 50, writeOnly},
        {{u"/mix", u"50", u"/r", u"/w"}, 50, u""},
    };
    for (const Case& c : cases) {
        const CommandLineSettings s = ParseCommandLine(c.args);
        EXPECT_EQ(s.mixReadPercent, c.percent) << testing::PrintToString(c.args.size());
        EXPECT_EQ(s.refusal, c.refusal) << c.args.size();
    }
    // /mix's value is its own: "/mix /x" is refused, and no /x was given.
    EXPECT_FALSE(ParseCommandLine({u"/w", u"/mix", u"/x"}).exitAfterTest);
}

// The syntax request wins over any test; the rest of the line still says whether the run
// is unattended, so that the text goes to its console wherever /? stands.
TEST(CommandLine, SyntaxRequestWinsAndTheLineStillSaysWhetherTheRunIsUnattended) {
    for (const std::u16string sw : {u"/?", u"/h", u"/H", u"-?"}) {
        CommandLineSettings s = ParseCommandLine({sw, u"/r"});
        EXPECT_TRUE(s.showSyntax);
        EXPECT_FALSE(WantsConsole(s));
    }
    EXPECT_TRUE(ParseCommandLine({u"/r", u"/x", u"/help"}).showSyntax);
    for (const auto& line : {std::vector<std::u16string>{u"/r", u"/x", u"/?"},
                             std::vector<std::u16string>{u"/?", u"/r", u"/x"}}) {
        const CommandLineSettings s = ParseCommandLine(line);
        EXPECT_TRUE(s.showSyntax);
        EXPECT_TRUE(WantsConsole(s)) << line.front().size();
    }
    // A log file named "/?" is a file, not a request.
    EXPECT_FALSE(ParseCommandLine({u"/r", u"/l", u"/?"}).showSyntax);
}

TEST(CommandLine, SyntaxTextIsExact) {
    EXPECT_EQ(std::u16string(commandLineSyntax),
              u"Syntax:\n\t/r\tstart read test\n\t/w\tstart write test\n\t/wr\tstart write+read test\n\t/wrv\tstart "
              u"write+read+verify test\n\t/check\tstart whole-target check: write all, read all back; /t is "
              u"ignored\n"
              u"\t/suite\tstart the standard suite: fixed cells, /t seconds each (default 5)\n"
              u"\t/readonly\twith /suite: its read cells only\n"
              u"\t/compare file\twith /suite: an earlier suite's JSON report to compare with\n"
              u"\t/d drive\tdrive to test, eg C:\n\t/t time\tduration in seconds\n"
              u"\t/warmup seconds\tbefore the duration: run but not counted, 0-600\n"
              u"\t/mix percent\twith /w: percent of requests that read, 0-100\n\t/b "
              u"blocksize\tblock size in KB, eg 64\n\t/x\texit after test\n\t/l logfile\tfile to output result "
              u"into\n\t/DESTROYDATA\tno confirmation prompt for write test\n\t/o percent\tdrive postion to start "
              u"test at\n\t/z filename\tfile to use instead of drive\n\t/p count\tcount of parallel threads 1-16\n"
              u"\t/q depth\trequests each thread keeps in flight 1-32\n"
              u"\t/random\trandom access test; /seed number repeats one\n\t/json file\tfile to add each test's JSON "
              u"report to\n");
}

// Whole words before first letters: /random is not /r, /seed and /json take their values.
TEST(CommandLine, RandomSeedAndJsonAreWholeWords) {
    const CommandLineSettings s =
        ParseCommandLine({u"/wr", u"/RANDOM", u"/seed", u"18446744073709551615", u"-json", u"C:\\r.json", u"/x"});
    EXPECT_EQ(s.mode, WriteRead);
    EXPECT_TRUE(s.random);
    EXPECT_TRUE(s.seedGiven);
    EXPECT_EQ(s.seed, UINT64_MAX);
    EXPECT_EQ(s.jsonPath, u"C:\\r.json");
    EXPECT_TRUE(s.exitAfterTest);
    const CommandLineSettings plain = ParseCommandLine({u"/r", u"/rand", u"/seed"});
    EXPECT_EQ(plain.mode, Read) << "/rand is a read test, as any /r... switch";
    EXPECT_FALSE(plain.random);
    EXPECT_FALSE(plain.seedGiven) << "a /seed without its value sets nothing";
    EXPECT_TRUE(plain.jsonPath.empty());
}

// /suite runs fixed cells: every switch that would set what they fix, and every other test
// switch, is refused naming the switch as written; /readonly and /compare belong to it.
TEST(CommandLine, SuiteTakesItsOwnSwitchesAndRefusesWhatItsCellsFix) {
    struct Case {
        Args args;
        std::u16string refusal;
    };
    const std::u16string fixed = u"/suite runs fixed cells (block size, streams, depth, position, access): ";
    const std::u16string tests = u"/suite runs its own tests: ";
    const Case cases[] = {
        {{u"/suite"}, u""},
        {{u"-SUITE", u"/readonly", u"/compare", u"C:\\old.json", u"/t", u"2", u"/warmup", u"0", u"/x"}, u""},
        {{u"/suite", u"/z", u"C:\\t.bin", u"/DESTROYDATA", u"/l", u"log.txt", u"/json", u"j.json"}, u""},
        {{u"/suite", u"/b", u"64"}, fixed + u"/b cannot be given with it."},
        {{u"/suite", u"/burst"}, fixed + u"/burst cannot be given with it."},
        {{u"/suite", u"/p", u"2"}, fixed + u"/p cannot be given with it."},
        {{u"/q", u"8", u"/suite"}, fixed + u"/q cannot be given with it."},
        {{u"/suite", u"/o", u"50"}, fixed + u"/o cannot be given with it."},
        {{u"/suite", u"/Random"}, fixed + u"/Random cannot be given with it."},
        {{u"/suite", u"/seed", u"5"}, fixed + u"/seed cannot be given with it."},
        {{u"/suite", u"/mix", u"70"}, fixed + u"/mix cannot be given with it."},
        {{u"/suite", u"/p", u"2", u"/q", u"4"}, fixed + u"/p cannot be given with it."},
        {{u"/suite", u"/r"}, tests + u"/r cannot be given with it."},
        {{u"/w", u"/suite"}, tests + u"/w cannot be given with it."},
        {{u"/suite", u"/wrv"}, tests + u"/wrv cannot be given with it."},
        {{u"/suite", u"/check"}, tests + u"/check cannot be given with it."},
        {{u"/suite", u"/compare"}, u"/compare takes the JSON file of an earlier suite, got nothing."},
        {{u"/suite", u"/t", u"0"}, u"/t with /suite takes the seconds of each cell, at least 1."},
        {{u"/suite", u"/t", u"abc"}, u"/t with /suite takes the seconds of each cell, at least 1."},
        {{u"/r", u"/readonly"}, u"/readonly applies to the suite (/suite) only."},
        {{u"/readonly"}, u"/readonly applies to the suite (/suite) only."},
        {{u"/r", u"/compare", u"old.json"}, u"/compare applies to the suite (/suite) only."},
        // A bad value is said first, as it is for the other tests.
        {{u"/suite", u"/warmup", u"x", u"/p", u"2"}, u"/warmup takes whole seconds from 0 to 600, got \"x\"."},
    };
    for (const Case& c : cases) {
        const CommandLineSettings s = ParseCommandLine(c.args);
        EXPECT_EQ(s.refusal, c.refusal) << testing::PrintToString(c.args.size()) << " " << c.args.back().size();
    }
}

TEST(CommandLine, SuiteSettingsAndItsDefaults) {
    const CommandLineSettings plain = ParseCommandLine({u"/suite", u"/x"});
    EXPECT_TRUE(plain.suite);
    EXPECT_FALSE(plain.suiteReadOnly);
    EXPECT_EQ(plain.mode, TestModeNone) << "no single test";
    EXPECT_TRUE(plain.exitAfterTest) << "/suite is a test switch for /x";
    EXPECT_TRUE(WantsConsole(plain));
    EXPECT_FALSE(plain.durationGiven);
    EXPECT_FALSE(plain.warmupGiven) << "the suite's own warm-up applies";

    const CommandLineSettings given = ParseCommandLine(
        {u"/suite", u"/readonly", u"/t", u"2", u"/warmup", u"0", u"/compare", u"Z:\\a b.json", u"/d", u"D:"});
    EXPECT_TRUE(given.suiteReadOnly);
    EXPECT_TRUE(given.durationGiven);
    EXPECT_EQ(given.durationMs, 2000);
    EXPECT_TRUE(given.warmupGiven);
    EXPECT_EQ(given.warmupSeconds, 0u);
    EXPECT_EQ(given.comparePath, u"Z:\\a b.json");
    EXPECT_EQ(given.drive, u"D:");
    EXPECT_FALSE(WantsConsole(given)) << "a window run";

    // Whole words: /readonly is no read test, /suite no other switch, and /compare's value
    // is its own.
    EXPECT_EQ(ParseCommandLine({u"/readonly"}).mode, TestModeNone);
    EXPECT_FALSE(ParseCommandLine({u"/suite", u"/compare", u"/x"}).exitAfterTest);
    EXPECT_FALSE(ParseCommandLine({u"/sui", u"/x"}).suite);
}

}  // namespace

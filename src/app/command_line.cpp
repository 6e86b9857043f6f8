#include "app/command_line.h"

#include "core/parse_decimal.h"

namespace {

std::u16string Bounded(const std::u16string& text, size_t maxChars) {
    return text.size() > maxChars ? text.substr(0, maxChars) : text;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Folded(std::u16string text) {
    for (char16_t& c : text) c = FoldAscii(c);
    return text;
}

// C becomes C:, C:\ becomes C:; everything else stays as written.
std::u16string NormaliseDrive(const std::u16string& value) {
    std::u16string drive = Bounded(value, CommandLineDriveMax);
    if (drive.size() == 1 && FoldAscii(drive[0]) >= u'a' && FoldAscii(drive[0]) <= u'z') {
        drive += u':';
    } else if (drive.size() == 3 && drive[1] == u':' && drive[2] == u'\\') {
        drive.resize(2);
    }
    return drive;
}

int32_t DurationFromSeconds(int64_t parsed) {
    const int64_t seconds = static_cast<int32_t>(parsed);  // callers use the low 32 bits
    const int64_t ms = seconds * 1000;
    if (ms < 0) return 0;
    if (ms > MaxDurationMs) return MaxDurationMs;
    return static_cast<int32_t>(ms);
}

uint32_t BlockSizeFromKilobytes(int64_t parsed) {
    const uint32_t bytes = static_cast<uint32_t>(parsed) * 1024u;
    // A size the block-size list cannot show would leave it without a selection:
    // such a request means Auto.
    return FindBlockSizeRow(bytes) >= 0 ? bytes : 0;
}

uint32_t StreamCountFrom(int64_t parsed) {
    const uint32_t count = static_cast<uint32_t>(parsed);
    if (count == 0) return 1;
    if (count > MaxStreams) return MaxStreams;
    return count;
}

// Like the stream count: a depth below 1 is 1, one beyond the most is the most.
uint32_t DepthFrom(int64_t parsed) {
    const uint32_t depth = static_cast<uint32_t>(parsed);
    if (depth == 0) return 1;
    return depth > MaxDepth ? MaxDepth : depth;
}

// The start position is a percentage of the target: a negative one starts at 0, one
// beyond the last percent at 99, as the window's own field does.
uint32_t StartPercentFrom(int64_t parsed) {
    if (parsed < 0) return 0;
    return parsed > MaxStartPercent ? MaxStartPercent : static_cast<uint32_t>(parsed);
}

// Whole seconds from 0 to MaxWarmupSeconds, digits only: a warm-up is never guessed from
// text that is not one.
bool ParseWarmupSeconds(const std::u16string& text, uint32_t* seconds) {
    if (text.empty() || text.size() > 3) return false;
    uint32_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (value > MaxWarmupSeconds) return false;
    *seconds = value;
    return true;
}

// A whole percent from 0 to 100, digits only.
bool ParseMixPercent(const std::u16string& text, uint32_t* percent) {
    if (text.empty() || text.size() > 3) return false;
    uint32_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (value > 100) return false;
    *percent = value;
    return true;
}

// The first letters of the switches whose settings the suite's cells fix.
bool FixedBySuite(char16_t letter) {
    return letter == u'b' || letter == u'p' || letter == u'q' || letter == u'o';
}

// Why the suite cannot run with the rest of the line; empty when it can.
std::u16string SuiteRefusal(const CommandLineSettings& settings, const std::u16string& testSwitch,
                            const std::u16string& fixedSwitch, bool compareGiven) {
    if (!settings.suite) {
        if (settings.suiteReadOnly) return u"/readonly applies to the suite (/suite) only.";
        if (compareGiven) return u"/compare applies to the suite (/suite) only.";
        return std::u16string();
    }
    if (!testSwitch.empty()) {
        return u"/suite runs its own tests: " + testSwitch + u" cannot be given with it.";
    }
    if (!fixedSwitch.empty()) {
        return u"/suite runs fixed cells (block size, streams, depth, position, access): " + fixedSwitch +
               u" cannot be given with it.";
    }
    if (compareGiven && settings.comparePath.empty()) {
        return u"/compare takes the JSON file of an earlier suite, got nothing.";
    }
    if (settings.durationGiven && settings.durationMs < 1000) {
        return u"/t with /suite takes the seconds of each cell, at least 1.";
    }
    return std::u16string();
}

}  // namespace

CommandLineSettings ParseCommandLine(const std::vector<std::u16string>& arguments) {
    CommandLineSettings settings;
    // For the suite's refusals: the last test switch and the first switch whose setting its
    // cells fix, each as written.
    std::u16string testSwitch;
    std::u16string fixedSwitch;
    bool compareGiven = false;
    const size_t count = arguments.size();
    for (size_t i = 0; i < count; ++i) {
        const std::u16string& arg = arguments[i];
        if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) continue;
        const bool hasValue = i + 1 < count;
        const std::u16string* value = hasValue ? &arguments[i + 1] : nullptr;

        // Whole words first: their first letters are also switches of their own.
        const std::u16string word = Folded(arg.substr(1));
        if (word == u"random") {
            settings.random = true;
            if (fixedSwitch.empty()) fixedSwitch = arg;
            continue;
        }
        if (word == u"check") {
            settings.mode = Check;
            testSwitch = arg;
            continue;
        }
        // Before the first letters' switches: /readonly is no read test.
        if (word == u"suite") {
            settings.suite = true;
            continue;
        }
        if (word == u"readonly") {
            settings.suiteReadOnly = true;
            continue;
        }
        if (word == u"compare") {
            compareGiven = true;
            if (value) {
                settings.comparePath = Bounded(*value, LogPathMax);
                ++i;
            }
            continue;
        }
        // Before the first letter's switch: /w is a write test.
        if (word == u"warmup") {
            if (value && ParseWarmupSeconds(*value, &settings.warmupSeconds)) {
                // A later /warmup wins over an earlier one, not over a bad switch of another kind.
                if (settings.refusal.rfind(u"/warmup", 0) == 0) settings.refusal.clear();
            } else {
                settings.refusal = u"/warmup takes whole seconds from 0 to 600, got " +
                                   (value ? u"\"" + *value + u"\"" : std::u16string(u"nothing")) + u".";
            }
            if (value) ++i;
            settings.warmupGiven = true;
            continue;
        }
        if (word == u"mix") {
            settings.mixGiven = true;
            if (fixedSwitch.empty()) fixedSwitch = arg;
            if (value && ParseMixPercent(*value, &settings.mixReadPercent)) {
                if (settings.refusal.rfind(u"/mix", 0) == 0) settings.refusal.clear();  // a later /mix wins
            } else {
                settings.refusal = u"/mix takes a whole percent of reads from 0 to 100, got " +
                                   (value ? u"\"" + *value + u"\"" : std::u16string(u"nothing")) + u".";
            }
            if (value) ++i;
            continue;
        }
        if (word == u"seed" || word == u"json") {
            if (value) {
                if (word == u"seed") {
                    if (fixedSwitch.empty()) fixedSwitch = arg;
                    // Overlong numbers wrap, as every number here does: the seed is any 64 bits.
                    settings.seed = static_cast<uint64_t>(ParseDecimal(value->c_str()));
                    settings.seedGiven = true;
                } else {
                    settings.jsonPath = Bounded(*value, LogPathMax);
                }
                ++i;
            }
            continue;
        }

        const char16_t letter = FoldAscii(arg[1]);
        if (letter == u'r' || letter == u'w') testSwitch = arg;
        if (FixedBySuite(letter) && fixedSwitch.empty()) fixedSwitch = arg;
        switch (letter) {
            case u'r':
                settings.mode = Read;
                break;
            case u'w':
                settings.mode = Write;
                if (arg.size() > 2 && FoldAscii(arg[2]) == u'r') {
                    settings.mode = WriteRead;
                    if (arg.size() > 3 && FoldAscii(arg[3]) == u'v') settings.mode = WriteReadVerify;
                }
                break;
            case u'd':
                if (arg.compare(1, std::u16string::npos, u"DESTROYDATA") == 0) {
                    settings.noConfirm = true;
                } else if (value) {
                    settings.drive = NormaliseDrive(*value);
                    ++i;
                }
                break;
            case u't':
                if (value) {
                    settings.durationMs = DurationFromSeconds(ParseDecimal(value->c_str()));
                    settings.durationGiven = true;
                    ++i;
                }
                break;
            case u'b':
                if (value) {
                    settings.blockSize = BlockSizeFromKilobytes(ParseDecimal(value->c_str()));
                    ++i;
                }
                break;
            case u'x':
                settings.exitAfterTest = true;
                break;
            case u'l':
                settings.logRequested = true;
                if (value) {
                    settings.logPath = Bounded(*value, LogPathMax);
                    ++i;
                }
                break;
            case u'o':
                if (value) {
                    settings.startPercent = StartPercentFrom(ParseDecimal(value->c_str()));
                    ++i;
                }
                break;
            case u'z':
                if (value) {
                    settings.file = Bounded(*value, CommandLineFileMax);
                    settings.fileTooLong = value->size() > CommandLineFileMax;
                    ++i;
                }
                break;
            case u'p':
                if (value) {
                    settings.streamCount = StreamCountFrom(ParseDecimal(value->c_str()));
                    ++i;
                }
                break;
            case u'q':
                if (value) {
                    settings.depth = DepthFrom(ParseDecimal(value->c_str()));
                    ++i;
                }
                break;
            case u'?':
            case u'h':
                // Read on: whether the text goes to a box or to an unattended run's
                // console depends on the whole line.
                settings.showSyntax = true;
                break;
            default:
                break;
        }
    }
    if (settings.refusal.empty()) settings.refusal = SuiteRefusal(settings, testSwitch, fixedSwitch, compareGiven);
    if (settings.mode == TestModeNone && !settings.suite) settings.exitAfterTest = false;
    if (settings.refusal.empty() && settings.mode == Check && settings.warmupSeconds != 0) {
        settings.refusal = u"The whole-target check counts every block it writes and reads back: /warmup does not "
                           u"apply to /check.";
    }
    // A read-back or a check compares what it wrote, and reads mixed in would read blocks it
    // never wrote; a read test has no writes to mix with.
    if (settings.refusal.empty() && settings.mixGiven && settings.mode != Write) {
        settings.refusal = u"/mix applies to the write test (/w) only.";
    }
    return settings;
}

const char16_t* const commandLineSyntax =
    u"Syntax:\n"
    u"\t/r\tstart read test\n"
    u"\t/w\tstart write test\n"
    u"\t/wr\tstart write+read test\n"
    u"\t/wrv\tstart write+read+verify test\n"
    u"\t/check\tstart whole-target check: write all, read all back; /t is ignored\n"
    u"\t/suite\tstart the standard suite: fixed cells, /t seconds each (default 5)\n"
    u"\t/readonly\twith /suite: its read cells only\n"
    u"\t/compare file\twith /suite: an earlier suite's JSON report to compare with\n"
    u"\t/d drive\tdrive to test, eg C:\n"
    u"\t/t time\tduration in seconds\n"
    u"\t/warmup seconds\tbefore the duration: run but not counted, 0-600\n"
    u"\t/mix percent\twith /w: percent of requests that read, 0-100\n"
    u"\t/b blocksize\tblock size in KB, eg 64\n"
    u"\t/x\texit after test\n"
    u"\t/l logfile\tfile to output result into\n"
    u"\t/DESTROYDATA\tno confirmation prompt for write test\n"
    u"\t/o percent\tdrive postion to start test at\n"
    u"\t/z filename\tfile to use instead of drive\n"
    u"\t/p count\tcount of parallel threads 1-16\n"
    u"\t/q depth\trequests each thread keeps in flight 1-32\n"
    u"\t/random\trandom access test; /seed number repeats one\n"
    u"\t/json file\tfile to add each test's JSON report to\n";

/*
 * Reads the command line into a plain record and refuses combinations that make no sense before
 * anything runs. A single pass over the arguments separates words from switches: words go by
 * position to the test and the target, switches to flag or value handlers that fill the options.
 * Checks that depend on several switches wait until the pass is over, because switches may come in
 * any order. A suite takes its own branch there and returns early; the other tests go on to the
 * mode rules and the buffer limit. Helpers report trouble as a text, empty meaning success, and
 * the first one ends parsing.
 */
#include "cli/cli_options.h"

#include <cstddef>

#include "core/suite_cells.h"

namespace {

struct ModeWord {
    const char* word;
    TestMode mode;
};

// The words match exactly, in lower case. A word added here also belongs in the error texts that
// list the tests, which are written out by hand.
constexpr ModeWord modeWords[] = {
    {"read", Read},
    {"write", Write},
    {"write-read", WriteRead},
    {"verify", WriteReadVerify},
    {"check", Check},
};

// Ten digits hold every value any switch accepts; more could only overflow.
constexpr size_t MaxDigits = 10;

// Accepts digits alone: no sign, space or unit. Ten digits reach at most 9999999999, which fits 64
// bits, so the loop needs no overflow check. *value is left alone on failure.
bool ParseWholeNumber(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > MaxDigits) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = result;
    return true;
}

// Any 64-bit value, as a run prints its seed.
bool ParseSeed(const std::string& text, uint64_t* value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    if (text.empty() || text.size() > 20) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before it happens. With 1844674407370955161 read so far, a digit of 5
        // gives a limit of the same number and passes, while 6 lowers the limit by one and is
        // refused.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

// Both bounds are inclusive. The value is narrowed to 32 bits only after the check, so high must
// itself fit 32 bits.
bool ParseInRange(const std::string& text, uint64_t low, uint64_t high, uint32_t* value) {
    uint64_t number = 0;
    if (!ParseWholeNumber(text, &number) || number < low || number > high) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Must list the same switches as the branches of ApplyValue: a name found here but not there would
// be accepted and ignored.
bool TakesValue(const std::string& name) {
    return name == "--block" || name == "--streams" || name == "--depth" || name == "--time" || name == "--offset" || name == "--log" ||
           name == "--seed" || name == "--rate-svg" || name == "--warmup" || name == "--mix" || name == "--compare";
}

// Goes together with ApplyFlag in the same way. The parser asks this first, and a flag followed by
// "=" is an error.
bool IsFlag(const std::string& name) {
    return name == "--burst" || name == "--zeros" || name == "--json" || name == "--destroy-data" ||
           name == "--random" || name == "--no-latency" || name == "--read-only";
}

// The switches a suite's cells set themselves.
bool FixedBySuite(const std::string& name) {
    // A new switch that changes what a single test does belongs here too, or a suite would accept
    // it without complaint.
    return name == "--block" || name == "--streams" || name == "--depth" || name == "--mix" || name == "--random" ||
           name == "--burst" || name == "--offset" || name == "--zeros" || name == "--seed" || name == "--rate-svg" ||
           name == "--no-latency";
}

// Applies one switch with its value; an error text when the value is not of its form.
std::string ApplyValue(const std::string& name, const std::string& value, CliOptions& options) {
    if (name == "--block") {
        const int32_t row = ParseBlockSizeRow(value);
        if (row < 0) {
            return "--block must be auto or a size of 1K, 2K, 4K ... 16M (a plain number is KB), got " +
                   Quoted(value);
        }
        // The row and its size in bytes are set together and must stay in step, also when a later
        // --block replaces an earlier one.
        options.blockSizeIndex = row;
        options.blockSize = blockSizeChoices[row].bytes;
    } else if (name == "--streams") {
        if (!ParseInRange(value, 1, MaxStreams, &options.streamCount)) {
            return "--streams must be a whole number from 1 to " + std::to_string(MaxStreams) + ", got " +
                   Quoted(value);
        }
    } else if (name == "--depth") {
        if (!ParseInRange(value, 1, MaxDepth, &options.depth)) {
            return "--depth must be a whole number from 1 to " + std::to_string(MaxDepth) + ", got " + Quoted(value);
        }
    } else if (name == "--time") {
        if (!ParseInRange(value, 1, CliMaxSeconds, &options.seconds)) {
            return "--time must be a whole number of seconds from 1 to " + std::to_string(CliMaxSeconds) +
                   ", got " + Quoted(value);
        }
        // Recorded apart from the number, since a typed 10 looks the same as the default. A suite
        // uses this to pick its own default and a check to refuse the switch.
        options.timeGiven = true;
    } else if (name == "--warmup") {
        if (!ParseInRange(value, 0, MaxWarmupSeconds, &options.warmupSeconds)) {
            return "--warmup must be a whole number of seconds from 0 to " + std::to_string(MaxWarmupSeconds) +
                   ", got " + Quoted(value);
        }
    } else if (name == "--mix") {
        if (!ParseInRange(value, 0, 100, &options.mixReadPercent)) {
            return "--mix must be a whole number from 0 to 100 (percent of requests that read), got " + Quoted(value);
        }
        // Set for --mix 0 as well, so the switch is refused outside the write test whatever its
        // value.
        options.mixGiven = true;
    } else if (name == "--offset") {
        if (!ParseInRange(value, 0, MaxStartPercent, &options.startPercent)) {
            return "--offset must be a whole number from 0 to " + std::to_string(MaxStartPercent) + ", got " +
                   Quoted(value);
        }
    } else if (name == "--log") {
        if (value.empty()) return "--log needs a file name";
        options.logPath = value;
    } else if (name == "--rate-svg") {
        if (value.empty()) return "--rate-svg needs a file name";
        options.rateSvgPath = value;
    } else if (name == "--compare") {
        if (value.empty()) return "--compare needs a file name";
        options.comparePath = value;
    } else if (name == "--seed") {
        uint64_t seed = 0;
        if (!ParseSeed(value, &seed)) return "--seed must be a whole number from 0 to 18446744073709551615, got " + Quoted(value);
        options.seed = seed;
        // Zero is a valid seed, so this flag and not the value tells whether one was given.
        options.seedGiven = true;
    }
    return std::string();
}

// Flags can only be switched on; repeating one changes nothing.
void ApplyFlag(const std::string& name, CliOptions& options) {
    if (name == "--burst") options.burst = true;
    if (name == "--zeros") options.zeros = true;
    if (name == "--json") options.json = true;
    if (name == "--destroy-data") options.destroyData = true;
    if (name == "--random") options.random = true;
    if (name == "--no-latency") options.untimed = true;
    if (name == "--read-only") options.readOnly = true;
}

std::string ApplyWord(const std::string& word, size_t position, CliOptions& options) {
    if (position == 0) {
        // A suite is not in the table because it has no mode of its own: options.mode keeps its
        // initial value.
        if (word == "suite") {
            options.suite = true;
            options.modeWord = word;
            return std::string();
        }
        for (const ModeWord& m : modeWords) {
            if (word == m.word) {
                options.mode = m.mode;
                options.modeWord = word;
                return std::string();
            }
        }
        return "unknown test " + Quoted(word) + ": expected read, write, write-read, verify, check or suite";
    }
    if (position == 1) {
        if (word.empty()) return "the target is an empty name";
        options.target = word;
        return std::string();
    }
    // Two words are the limit, so a third one ends parsing here, and the caller needs to check
    // only for too few.
    return "unexpected argument " + Quoted(word);
}

// Starts from a fresh record, so options read before the error do not reach the caller.
CliParse Failed(std::string error) {
    CliParse parse;
    parse.outcome = CliParseOutcome::Error;
    parse.error = std::move(error);
    return parse;
}

}  // namespace

int32_t ParseBlockSizeRow(const std::string& text) {
    const std::string lower = Lower(text);
    // The one way to get row 0; a number that leads to a row below the fixed ones is refused at
    // the end.
    if (lower == "auto") return 0;
    size_t digits = 0;
    while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
    const std::string unit = lower.substr(digits);
    uint64_t kilobytesPerUnit = 0;
    // A bare number counts kilobytes: "64", "64k" and "64KB" all give 64 * 1024 = 65536 bytes, and
    // "1M" gives 1 * 1024 * 1024 = 1048576.
    if (unit.empty() || unit == "k" || unit == "kb") {
        kilobytesPerUnit = 1;
    } else if (unit == "m" || unit == "mb") {
        kilobytesPerUnit = 1024;
    } else {
        return -1;
    }
    uint64_t count = 0;
    // Also refuses a unit without a number, such as "k", because the digits are then empty.
    if (!ParseWholeNumber(lower.substr(0, digits), &count)) return -1;
    // Cannot overflow: ten digits times 1024 * 1024 stay near 10^16, far below the 64-bit limit.
    const uint64_t bytes = count * kilobytesPerUnit * 1024;
    // The upper bound comes before the lookup so that the cast to 32 bits below cannot cut a huge
    // size down to one that matches a row.
    if (bytes == 0 || bytes > blockSizeChoices[LastBlockSizeRow].bytes) return -1;
    const int32_t row = FindBlockSizeRow(static_cast<uint32_t>(bytes));
    return row >= static_cast<int32_t>(FirstFixedBlockSizeRow) ? row : -1;
}

CliParse ParseCliOptions(const std::vector<std::string>& arguments) {
    CliParse parse;
    CliOptions& options = parse.options;
    size_t words = 0;
    std::vector<std::string> given;  // the switches' names, in order
    bool switchesEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is too short to be a switch and counts as a word, as does everything after
        // "--".
        const bool isSwitch = !switchesEnded && argument.size() > 1 && argument[0] == '-';
        if (!isSwitch) {
            // The counter moves on for each word, so switches in between do not shift the
            // positions of test and target.
            const std::string error = ApplyWord(argument, words++, options);
            if (!error.empty()) return Failed(error);
            continue;
        }
        if (argument == "--") {
            switchesEnded = true;
            continue;
        }
        // Help ends the pass at once, even with test or target missing, but an error in an earlier
        // argument has already been returned.
        if (argument == "--help" || argument == "-h") {
            parse.outcome = CliParseOutcome::Help;
            return parse;
        }
        const size_t equals = argument.find('=');
        // Splits at the first "=" only, so "--log=a=b" names the file "a=b". Without one, find
        // gives npos and substr returns the whole argument.
        const std::string name = argument.substr(0, equals);
        if (IsFlag(name)) {
            if (equals != std::string::npos) return Failed(name + " takes no value");
            ApplyFlag(name, options);
            given.push_back(name);
            continue;
        }
        if (!TakesValue(name)) return Failed("unknown switch " + Quoted(name));
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else {
            // A following switch is not taken as the value ("--log --json" lacks a file
            // name); a negative number is, so that it is refused for what it is.
            if (i + 1 == arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
                return Failed(name + " needs a value");
            }
            // Steps over the value so that the loop does not read it again as a word or switch. A
            // value starting with "--" can still be given in the "=" form.
            value = arguments[++i];
        }
        const std::string error = ApplyValue(name, value, options);
        if (!error.empty()) return Failed(error);
        given.push_back(name);
    }
    if (words == 0) return Failed("missing the test: read, write, write-read, verify, check or suite");
    if (words == 1) return Failed("missing the target: a file or a block device");
    if (options.suite) {
        // Goes through the switches as typed, so the message names the first one that does not
        // fit.
        for (const std::string& name : given) {
            if (FixedBySuite(name)) return Failed("suite sets each cell's test itself: " + name + " does not apply");
        }
        // Most of its cells write: the user says so, or keeps to the cells that only read.
        if (options.readOnly && options.destroyData) return Failed("--read-only and --destroy-data exclude each other");
        // One of the two must be chosen: there is no default that writes to the target unasked.
        if (!options.readOnly && !options.destroyData) {
            return Failed("suite writes to its target: add --destroy-data to run it, or --read-only for its read cells alone");
        }
        if (!options.timeGiven) options.seconds = SuiteDefaultSeconds;
        bool warmupGiven = false;
        // The warm-up has no flag of its own, so the list of names is searched. An explicit
        // --warmup 0 is found and kept, and the suite's default replaces only an absent one.
        for (const std::string& name : given) warmupGiven = warmupGiven || name == "--warmup";
        if (!warmupGiven) options.warmupSeconds = SuiteDefaultWarmupSeconds;
        parse.outcome = CliParseOutcome::Run;
        // Returns before the single-test rules and the buffer limit below, which look at settings
        // a suite does not take from the command line.
        return parse;
    }
    if (options.readOnly) return Failed("--read-only applies to suite only");
    if (!options.comparePath.empty()) return Failed("--compare applies to suite only");
    if (options.random && options.burst) return Failed("--random and --burst exclude each other");
    // A read-back or a check compares what it wrote; reads mixed in would read blocks it
    // never wrote, and a read test has no writes to mix with.
    if (options.mixGiven && options.mode != Write) {
        return Failed("--mix applies to the write test only, not to " + options.modeWord);
    }
    if (options.mode == Check) {
        // A check ends when it has read back the whole target; cut short, it would say
        // nothing of what the drive holds past the point where it stopped.
        if (options.timeGiven) return Failed("check runs until the whole target is read back: --time does not apply");
        if (options.random || options.burst) return Failed("check sweeps the target in order: no --random or --burst");
        if (options.zeros) return Failed("check writes stamped blocks: --zeros does not apply");
        // Its fill is the first write of every block: none of it may go uncounted.
        if (options.warmupSeconds != 0) return Failed("check counts every block it writes and reads: no --warmup");
        // Replaces the default of 10 seconds, which would otherwise still stand here, with the
        // value for no time limit.
        options.seconds = 0;
    }
    // Every lane holds a read and a write buffer of the block: the buffers of many streams
    // at a large depth and block would take more memory than a test should.
    const std::string tooLarge = LaneBuffersRefusal(options.streamCount, options.depth, options.blockSize);
    // Checked last, when streams, depth and block size are final: each may be within its own range
    // while together they need too much memory.
    if (!tooLarge.empty()) return Failed(tooLarge);
    parse.outcome = CliParseOutcome::Run;
    return parse;
}

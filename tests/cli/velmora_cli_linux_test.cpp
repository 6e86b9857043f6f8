// velmora-cli run as a user runs it, on files in a temporary folder (and on a loop device
// of its own when the machine lets us make one).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/json_tree_linux.h"

// Each test starts the built program as a child process, sends its two output streams into files
// of a fresh temporary folder, waits for it and compares exit code, text, log and JSON with what
// the command line should give. The fixture makes the folder and a target file before a test and
// deletes them afterwards. Its run helper is a spawn followed by a collect; tests that must signal
// a live child call the two halves themselves. Runs in one folder share the same two output files,
// which each spawn truncates, so a run has to be collected before the next one starts there.
extern char** environ;

namespace {

// The exit code stays -1, which no real exit status can be, when the child could not be started or
// waited for; both texts are then empty.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so callers see a missing file and an
// empty one alike. Reading to the end of the stream instead of asking for the size also makes this
// work on /proc files, which report a size of zero.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are flushed before a
// following command opens the file.
void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// lstat does not follow links, so a dangling symbolic link would count as existing too.
bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Splits without keeping the terminators. A last piece with no terminator still counts, but a
// terminator at the very end adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty
// text gives nothing. `end` must not be empty, or the search would find it at the same place for
// ever.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
        lines.push_back(text.substr(from, at - from));
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    // rfind with position 0 can only match at the very start, so this is a "starts with" test that
    // does not search the rest of the line. The tests below use the same idiom.
    for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// The program with its output going to files in `folder`; the process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> all{VELMORA_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `all`, so `all` must not grow or change from here
    // until the spawn has returned.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The files are opened in the child, as descriptors 1 and 2. The path string is a temporary,
    // which is fine because the file action keeps its own copy.
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns the error number and does not set errno; `pid` has no defined value
    // after a failure, hence the explicit -1 below.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// The same, run as the user nobody; for a test that runs as root.
pid_t SpawnAsNobody(const std::vector<std::string>& arguments, const std::string& folder) {
    constexpr uid_t Nobody = 65534;
    std::vector<std::string> all{VELMORA_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    // The argument array is finished before the fork, so that the child has nothing left to
    // allocate and makes only plain system calls before it becomes the program.
    argv.push_back(nullptr);
    // Opened here while still root, since nobody may not create files in the folder. O_CLOEXEC
    // closes these descriptors at the exec, while the copies dup2 makes as 1 and 2 do not inherit
    // the flag and stay open.
    const int out = open((folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Without both output files there is no fork, and the caller gets the same -1 as for a failed
    // fork.
    const pid_t pid = out >= 0 && err >= 0 ? fork() : -1;
    if (pid == 0) {
        // The order matters: supplementary groups, then the group, then the user. Once setuid has
        // given root away, the process may no longer change its groups. The first step that fails
        // ends the chain, so the program never starts with more rights than intended.
        if (dup2(out, 1) < 0 || dup2(err, 2) < 0 || setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 ||
            setuid(Nobody) != 0) {
            // _exit skips the exit handlers and the buffered output the child inherited from the
            // test process, which would otherwise be run or printed twice. 126 marks a failed
            // preparation and 127 below a failed exec; both reach the test as exit codes.
            _exit(126);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    // Only the parent gets here. It closes its own copies; the child keeps those it was forked
    // with.
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return pid;
}

// Waits for the child and only then reads its files, because they are complete only once it has
// ended. The wait reaps the process, so a process id can be collected just once.
Outcome Collect(pid_t pid, const std::string& folder) {
    Outcome outcome;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
    // A child killed by a signal gets 128 plus the signal's number, as a shell reports it: SIGINT,
    // number 2, becomes 130. A test that expects 0 therefore also fails when the program dies of
    // the signal instead of handling it.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadWhole(folder + "/stdout");
    outcome.err = ReadWhole(folder + "/stderr");
    return outcome;
}

// Whether `text` has the form of `pattern`, in which '#' stands for one or more digits and
// a final '*' for any rest; every other character stands for itself.
bool Matches(const std::string& text, const std::string& pattern) {
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        // Only a star in the last place is special; anywhere else it falls through to the
        // comparison and stands for itself.
        if (pattern[p] == '*' && p + 1 == pattern.size()) return true;
        if (pattern[p] == '#') {
            const size_t first = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
            // The digits are taken greedily and at least one is required. For "average: #.# MB"
            // and "average: 812.5 MB", the first '#' takes 812, the dot matches itself and the
            // second '#' takes 5. A pattern with a digit straight after '#' could never match, as
            // that digit would already be taken.
            if (t == first) return false;
        } else if (t < text.size() && text[t] == pattern[p]) {
            ++t;
        } else {
            return false;
        }
    }
    // Without a final star the text must be used up as well, so a line with anything extra at its
    // end does not match.
    return t == text.size();
}

bool IsResultLine(const std::string& line) { return Matches(line, "result: #KB/s\toffset: #% #KB"); }
bool IsBlockSizeLine(const std::string& line) { return Matches(line, "blocksize: #KB"); }
// Tries the units in turn with exactly one decimal point in the number. It judges the form only:
// "average: 0.0 B" passes too.
bool IsAverageLine(const std::string& line) {
    for (const char* unit : {" B", " KB", " MB", " GB", " TB"}) {
        if (Matches(line, std::string("average: #.#") + unit)) return true;
    }
    return false;
}

class VelmoraCli : public testing::Test {
protected:
    void SetUp() override {
        // /tmp may be a tmpfs, which refuses O_DIRECT; /var/tmp lies on a disk.
        char pattern[] = "/var/tmp/velmora-cli-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
        // Set only once the folder exists. TearDown takes an empty name to mean that there is
        // nothing to delete.
        folder_ = pattern;
        target_ = folder_ + "/target.img";
        const int fd = open(target_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << strerror(errno);
        // A whole number of the largest block: no pass ever meets a cut tail.
        ASSERT_EQ(ftruncate(fd, 32 << 20), 0);
        close(fd);
        // Whether the file system supports O_DIRECT shows only when a file is opened with it,
        // hence this trial open. A refusal skips the test instead of failing it, as it says
        // nothing about the program.
        const int direct = open(target_.c_str(), O_RDONLY | O_DIRECT);
        if (direct < 0) GTEST_SKIP() << folder_ << " does not support O_DIRECT: " << strerror(errno);
        close(direct);
    }

    // googletest calls this even when SetUp failed or skipped, so the folder goes away then as
    // well. The check for an empty name keeps rm from being given an empty path.
    void TearDown() override {
        if (!folder_.empty()) {
            const std::string command = "rm -rf '" + folder_ + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
    }

    // Blocks until the program has ended. A test that has to act while it runs uses Spawn and
    // Collect instead.
    Outcome Run(const std::vector<std::string>& arguments) { return Collect(Spawn(arguments, folder_), folder_); }

    std::string folder_;
    std::string target_;
};

TEST_F(VelmoraCli, ReadTestPrintsEachSlotAsItComesThenTheAverage) {
    const Outcome run = Run({"read", target_, "--time", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "blocksize: 64KB") << "an Auto test reports its start size";
    // Slots last half a second, so two seconds hold four; the check asks for at least three.
    EXPECT_GE(CountStarting(lines, "result: "), 3u) << run.out;
    for (const std::string& line : lines) {
        if (line.rfind("result: ", 0) == 0) {
            EXPECT_TRUE(IsResultLine(line)) << line;
        }
        // An Auto test may print further sizes after the first, and each of them must have the
        // same form.
        if (line.rfind("blocksize: ", 0) == 0) {
            EXPECT_TRUE(IsBlockSizeLine(line)) << line;
        }
    }
    ASSERT_GE(lines.size(), 2u);
    // Positions are counted from the end, because the number of result and size lines before the
    // average varies.
    EXPECT_TRUE(IsAverageLine(lines[lines.size() - 2])) << run.out;
    EXPECT_EQ(lines.back().rfind("iops: ", 0), 0u) << "the other figures follow the average";
    EXPECT_EQ(CountStarting(lines, "average: "), 1u);
}

// The JSON is checked against its schema, and its figures against each other: the average
// is the window's, the mean of the newest twenty slots' whole kilobytes, per second (a
// slot the user's stop cut short at its rate over the time it ran), and the slots add up
// to the bytes moved; the requests of the slots are the requests timed.
const char JsonCheck[] = R"PY(
import json, sys, jsonschema
d = json.load(open(sys.argv[1]))
jsonschema.validate(d, json.load(open(sys.argv[8])))
keys = ["program", "target", "mode", "blockSize", "streams", "depth", "timeSeconds", "warmupSeconds", "offsetPercent", "burst",
        "random", "zeros", "slotsKB", "slotsRequests", "elapsedMs", "bytesMoved", "averageBytesPerSecond", "iops",
        "errors", "stoppedByUser", "stoppedInWarmup", "blockSizes", "latency", "latencyHistogram", "firstBadOffset",
        "badKind", "positionRates", "rateDrop", "slowestZone"]
assert d["firstBadOffset"] is None and d["badKind"] is None, d
if d["random"]:
    keys.insert(keys.index("zeros"), "seed")
    assert d["seed"] == sys.argv[9], d["seed"]
assert list(d.keys()) == keys, d.keys()
requests = d["slotsRequests"]
assert len(requests) == len(d["slotsKB"]) and all(r > 0 for r in requests), requests
milliseconds = [500] * len(requests)
if d["stoppedByUser"]:
    milliseconds[-1] = d["elapsedMs"] - 500 * (len(requests) - 1)
    assert 1 <= milliseconds[-1] <= 500, d["elapsedMs"]
else:
    assert d["elapsedMs"] == 500 * len(requests), d["elapsedMs"]
assert d["iops"] == sum(requests) * 1000 // d["elapsedMs"], d["iops"]
latency = d["latency"]
assert latency["count"] == sum(requests), (latency, sum(requests))
assert sum(b[2] for b in d["latencyHistogram"]) == latency["count"]
assert 0 < latency["minNs"] <= latency["p50Ns"] <= latency["p90Ns"] <= latency["p99Ns"] <= latency["p999Ns"] <= latency["maxNs"], latency
assert latency["minNs"] <= latency["meanNs"] <= latency["maxNs"], latency
assert d["target"] == sys.argv[2], d["target"]
assert d["mode"] == sys.argv[3], d["mode"]
assert str(d["blockSize"]) == sys.argv[4], d["blockSize"]
assert d["streams"] == int(sys.argv[5]) and d["depth"] == 1 and d["timeSeconds"] == int(sys.argv[6]) and d["offsetPercent"] == 0
assert d["burst"] is False and d["zeros"] is (sys.argv[7] == "1")
slots = d["slotsKB"]
assert len(slots) >= (1 if d["stoppedByUser"] else 2), slots
assert all(isinstance(s, int) and s > 0 for s in slots), slots
rates = [s if m >= 500 else min(s * 500 // m, 2 ** 32 - 1) for s, m in zip(slots, milliseconds)]
newest = rates[-20:]
assert d["averageBytesPerSecond"] == sum(newest) // len(newest) * 2048, d
assert d["errors"] == 0, d
# The slots add up to the bytes moved: each pass counts its whole kilobytes, so with blocks
# of whole kilobytes on a target of whole kilobytes, to the byte.
assert sum(slots) * 1024 <= d["bytesMoved"], d
if d["blockSize"] != "auto":
    assert sum(slots) * 1024 == d["bytesMoved"], d
if d["blockSize"] == "auto":
    assert d["blockSizes"][0] == 65536, d["blockSizes"]
else:
    assert d["blockSizes"] == [], d["blockSizes"]
)PY";

// `expected`: target, mode, block size, streams, seconds, zeros ("1"), and the seed of a
// random test.
bool JsonChecks(const std::string& folder, const std::string& json, std::vector<std::string> expected) {
    // The script's average: slots hold kilobytes per half second, so a mean slot times 2048 gives
    // bytes per second. If a run stopped after 1200 ms has three slots, the last one ran 1200 - 2
    // * 500 = 200 ms; its 1000 KB then count as 1000 * 500 / 200 = 2500 KB for a whole slot.
    WriteWhole(folder + "/check.py", JsonCheck);
    WriteWhole(folder + "/run.json", json);
    // The schema goes in after the first six values, so the script finds the report as argument 1,
    // the six values as 2 to 7, the schema as 8 and a seed, if given, as 9. `expected` must hold
    // at least six entries, or the insert position would lie past its end.
    expected.insert(expected.begin() + 6, std::string(VELMORA_SOURCE_DIR) + "/docs/run-report.schema.json");
    std::string command = "python3 '" + folder + "/check.py' '" + folder + "/run.json'";
    // Single quotes keep spaces in a value together; the values themselves must not contain one.
    for (const std::string& e : expected) command += " '" + e + "'";
    // A failed assertion, a schema violation or a module that cannot be imported makes python3
    // exit with another status than 0, and each of them counts as a failed check. The reason is
    // printed on the test's own error output.
    return system(command.c_str()) == 0;
}

TEST_F(VelmoraCli, JsonSummaryParsesAndItsFiguresAgree) {
    if (system("python3 -c pass") != 0) GTEST_SKIP() << "python3 is needed to parse the JSON";
    const Outcome read = Run({"read", target_, "--time", "2", "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // With --json the slots are not printed as they come, so the whole output can be handed to the
    // JSON reader as it is.
    EXPECT_EQ(Lines(read.out).size(), 1u) << "nothing but the summary: " << read.out;
    EXPECT_TRUE(JsonChecks(folder_, read.out, {target_, "read", "auto", "1", "2", "0"})) << read.out;
    EXPECT_NE(read.out.find("\"elapsedMs\":2000,"), std::string::npos) << "four whole slots: " << read.out;
    EXPECT_NE(read.out.find("\"stoppedByUser\":false,"), std::string::npos) << "it ran its time: " << read.out;

    // Sizes are given with a suffix but reported in bytes: 64K comes back as 65536. The last "1"
    // expected below stands for --zeros.
    const Outcome verify = Run({"verify", target_, "--time", "1", "--block", "64K", "--streams", "2", "--zeros",
                                "--json", "--destroy-data"});
    ASSERT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(JsonChecks(folder_, verify.out, {target_, "verify", "65536", "2", "1", "1"})) << verify.out;

    // The seed is the largest 64-bit number, 2^64 - 1. The script compares it as a string, which
    // is how the report carries it, so no JSON reader can round it.
    const Outcome random = Run({"write-read", target_, "--random", "--seed", "18446744073709551615", "--time", "1",
                                "--block", "4K", "--streams", "4", "--json", "--destroy-data"});
    ASSERT_EQ(random.exitCode, 0) << random.err;
    EXPECT_TRUE(JsonChecks(folder_, random.out,
                           {target_, "write-read", "4096", "4", "1", "0", "18446744073709551615"}))
        << random.out;
}

// A random write test of which 70 % of requests read: reads and writes each have their
// figures, and they add up to the test's: bytes, requests (as iops over one whole second)
// and latencies. Both kinds ran, in about their shares.
TEST_F(VelmoraCli, AMixReportsReadsAndWritesThatAddUpToTheTest) {
    const std::string log = folder_ + "/mix.log";
    const Outcome run = Run({"write", target_, "--mix", "70", "--random", "--time", "1", "--block", "4K", "--streams",
                             "2", "--json", "--destroy-data", "--log", log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const JsonTree d = ReadJson(run.out);
    ASSERT_EQ(d.kind, JsonTree::Object) << run.out;
    EXPECT_EQ(d["mixReadPercent"].Integer(), 70) << run.out;
    // Fatal, because the comparisons below rest on it: over exactly one second the requests per
    // second equal the number of requests.
    ASSERT_EQ(d["elapsedMs"].Integer(), 1000) << run.out;
    const JsonTree& read = d["read"];
    const JsonTree& write = d["write"];
    ASSERT_EQ(read.kind, JsonTree::Object) << run.out;
    ASSERT_EQ(write.kind, JsonTree::Object) << run.out;
    EXPECT_EQ(read["bytes"].Integer() + write["bytes"].Integer(), d["bytesMoved"].Integer()) << run.out;
    // The two rates add up exactly only because a division by one second drops nothing. Over two
    // seconds, 3 reads and 5 writes would give 1 + 2 against 4.
    EXPECT_EQ(read["iops"].Integer() + write["iops"].Integer(), d["iops"].Integer()) << run.out;
    EXPECT_EQ(read["latency"]["count"].Integer() + write["latency"]["count"].Integer(), d["latency"]["count"].Integer());
    EXPECT_EQ(read["latency"]["count"].Integer(), read["iops"].Integer());
    EXPECT_GT(read["iops"].Integer(), 0) << run.out;
    EXPECT_GT(write["iops"].Integer(), 0) << run.out;
    // The kind of each request is drawn, so the test asks only that reads outnumber writes and not
    // for an exact 70 to 30.
    EXPECT_GT(read["iops"].Integer(), write["iops"].Integer()) << run.out;
    EXPECT_EQ(d["errors"].Integer(), 0) << "a mixed read is never compared: " << run.out;
    // Where python3 or its jsonschema module is missing, only the schema check is left out; the
    // checks on the figures have already been made.
    if (system("python3 -c 'import jsonschema' 2>/dev/null") == 0) {
        WriteWhole(folder_ + "/mix.json", run.out);
        const std::string command = "python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                                    "json.load(open(sys.argv[2])))' '" + folder_ + "/mix.json' '" VELMORA_SOURCE_DIR
                                    "/docs/run-report.schema.json'";
        EXPECT_EQ(system(command.c_str()), 0) << run.out;
    }
    const std::string text = ReadWhole(log);
    // The first three bytes are the byte-order mark. Left in, they would become part of the first
    // line.
    const std::vector<std::string> lines = Lines(text.substr(3), "\r\n");
    ASSERT_FALSE(lines.empty()) << text;
    EXPECT_NE(lines.front().find("\tparallel: 2\tmix: 70"), std::string::npos) << lines.front();

    // Without --json the figures line shows the split.
    const Outcome console = Run({"write", target_, "--mix", "70", "--time", "1", "--block", "4K", "--destroy-data"});
    // This run has no --random, so it also shows that a mix works on sequential blocks.
    ASSERT_EQ(console.exitCode, 0) << console.err;
    EXPECT_NE(console.out.find("; read: iops "), std::string::npos) << console.out;
    EXPECT_NE(console.out.find("; write: iops "), std::string::npos) << console.out;
}

// A second's warm-up before a second's test: the JSON names it, and its figures are those
// of the test's two slots alone. The log shows the warm-up's slots, marked, so its requests
// were made; none of them is in the bytes, the requests or the latencies.
TEST_F(VelmoraCli, AWarmupIsReportedAndItsRequestsAreInNoFigure) {
    const std::string log = folder_ + "/warmup.log";
    const Outcome run = Run({"read", target_, "--warmup", "1", "--time", "1", "--block", "64K", "--json", "--log", log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const JsonTree d = ReadJson(run.out);
    ASSERT_EQ(d.kind, JsonTree::Object) << run.out;
    EXPECT_EQ(d["warmupSeconds"].Integer(), 1) << run.out;
    EXPECT_EQ(d["timeSeconds"].Integer(), 1);
    EXPECT_EQ(d["elapsedMs"].Integer(), 1000) << "the test's two slots, not the warm-up's: " << run.out;
    // A JSON boolean is compared through its text, "true" or "false".
    EXPECT_EQ(d["stoppedInWarmup"].text, "false");
    const JsonTree& slots = d["slotsKB"];
    const JsonTree& requests = d["slotsRequests"];
    // Both counts are fatal checks, because the loop below takes items 0 and 1 without looking
    // again.
    ASSERT_EQ(slots.items.size(), 2u) << run.out;
    ASSERT_EQ(requests.items.size(), 2u);
    int64_t kilobytes = 0;
    int64_t requestCount = 0;
    for (size_t i = 0; i < 2; ++i) {
        kilobytes += slots.items[i].Integer();
        requestCount += requests.items[i].Integer();
    }
    EXPECT_GT(requestCount, 0);
    EXPECT_EQ(d["bytesMoved"].Integer(), kilobytes * 1024) << run.out;
    // Ties the two lists together: if a request were counted in one but not in the other, or a
    // warm-up request slipped into either, the factor of 64 would not hold.
    EXPECT_EQ(kilobytes, requestCount * 64) << "each request one whole 64 KB block";
    EXPECT_EQ(d["latency"]["count"].Integer(), requestCount) << run.out;
    int64_t histogramCount = 0;
    // A bucket's third item is its number of requests. at() throws if a bucket is shorter, which
    // fails the test instead of reading past the end.
    for (const JsonTree& bucket : d["latencyHistogram"].items) histogramCount += bucket.items.at(2).Integer();
    EXPECT_EQ(histogramCount, requestCount);

    const std::string text = ReadWhole(log);
    const std::vector<std::string> lines = Lines(text.substr(3), "\r\n");
    // Six lines at least: the start line, two warm-up slots, two test slots and the stop line.
    ASSERT_GE(lines.size(), 6u) << text;
    EXPECT_NE(lines.front().find("\tparallel: 1\twarmup: 1"), std::string::npos) << lines.front();
    std::vector<std::string> results;
    for (const std::string& line : lines) {
        if (line.rfind("result: ", 0) == 0) results.push_back(line);
    }
    // The log shows four slots where the JSON has two. That difference proves that the warm-up ran
    // and was then left out of the figures.
    ASSERT_EQ(results.size(), 4u) << text;
    for (size_t i = 0; i < results.size(); ++i) {
        // "\twarmup" is seven characters long. The size check comes first because a shorter line
        // would make the subtraction wrap around.
        const bool marked = results[i].size() > 7 && results[i].substr(results[i].size() - 7) == "\twarmup";
        // The first two slots must carry the mark and the last two must not, so a mark on the
        // wrong side of the boundary fails as well.
        EXPECT_EQ(marked, i < 2) << results[i];
    }
}

// After the average line, which scripts read as it is: the requests per second and the
// latency of the test, and the seed that repeats a random test's blocks.
TEST_F(VelmoraCli, ARandomTestPrintsItsFiguresAndItsSeedAfterTheAverage) {
    const Outcome chosen = Run({"read", target_, "--random", "--block", "4K", "--time", "1", "--log",
                                folder_ + "/random.log"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    const std::vector<std::string> lines = Lines(chosen.out);
    // At least one slot, then the average, the figures and the seed, in this order; the checks
    // below index from the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(IsAverageLine(lines[lines.size() - 3])) << chosen.out;
    const std::string& figures = lines[lines.size() - 2];
    EXPECT_EQ(figures.rfind("iops: ", 0), 0u) << figures;
    // The spaces around each name are part of the search: " p99 " cannot be satisfied by " p99.9
    // ".
    for (const char* part : {" latency: min ", " mean ", " p50 ", " p90 ", " p99 ", " p99.9 ", " max "}) {
        EXPECT_NE(figures.find(part), std::string::npos) << part << " in " << figures;
    }
    EXPECT_EQ(lines.back().rfind("seed: ", 0), 0u) << lines.back();
    EXPECT_EQ(CountStarting(lines, "blocksize: "), 0u) << "a fixed size is not reported";
    // The start line names the type; the log's four kinds stay as they are.
    EXPECT_NE(ReadWhole(folder_ + "/random.log").find("type: random"), std::string::npos);

    const Outcome sequential = Run({"read", target_, "--block", "64K", "--time", "1"});
    ASSERT_EQ(sequential.exitCode, 0) << sequential.err;
    const std::vector<std::string> plain = Lines(sequential.out);
    EXPECT_TRUE(IsAverageLine(plain[plain.size() - 2])) << sequential.out;
    EXPECT_EQ(plain.back().rfind("iops: ", 0), 0u) << "no seed without --random";
}

// Two runs append to one log. The lines are then walked in order and compared with what each run
// printed on the terminal.
TEST_F(VelmoraCli, LogGetsTheFourLineKindsAndOneByteOrderMarkOverTwoRuns) {
    const std::string log = folder_ + "/results.log";
    const Outcome first = Run({"read", target_, "--time", "1", "--log", log});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Differs from the first run in block size, streams, offset and type, so each of these fields
    // has to follow its own run's settings.
    const Outcome second = Run({"read", target_, "--time", "1", "--block", "128K", "--streams", "2", "--offset",
                                "50", "--burst", "--log", log});
    ASSERT_EQ(second.exitCode, 0) << second.err;

    const std::string text = ReadWhole(log);
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "a new log starts with the byte-order mark";
    // Searches from just behind the first mark; a second one would mean that the second run
    // treated the log as new.
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos) << "and only a new one";
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = Lines(text.substr(3), "\r\n");

    const std::string startFirst = "\tdrive: " + target_ +
                                   "\tstart_offset: 0\tmode: \xE8\xAF\xBB\tblocksize: Auto\ttype: sequential"
                                   "\tparallel: 1";
    const std::string startSecond = "\tdrive: " + target_ +
                                    "\tstart_offset: 50\tmode: \xE8\xAF\xBB\tblocksize: 128KB\ttype: burst"
                                    "\tparallel: 2";
    // The start line is checked in two steps: this pattern covers the time stamp, whose digits are
    // unknown, and the tail with the known fields is then searched for as plain text.
    const std::string start = "[Test Start #-#-# #:#:#]\t*";
    const std::string stop = "[Test Stop #-#-# #:#:#]\terrors: 0\taverage: *";

    // Each run: its start line, its results (and an Auto test's sizes), its stop line
    // with the same average the terminal got.
    size_t at = 0;
    // `at` is carried from one run to the next, so the second run must begin exactly where the
    // first one's stop line ended.
    for (const auto& [outcome, startTail] : {std::pair{&first, startFirst}, std::pair{&second, startSecond}}) {
        ASSERT_LT(at, lines.size());
        EXPECT_TRUE(Matches(lines[at], start)) << lines[at];
        EXPECT_NE(lines[at].find(startTail), std::string::npos) << lines[at];
        size_t results = 0;
        size_t sizes = 0;
        // Starts one past the start line and ends at the stop line, or at the end of the log if
        // there is none; the check after the loop tells the two apart.
        for (++at; at < lines.size() && lines[at].rfind("[Test Stop ", 0) != 0; ++at) {
            if (IsResultLine(lines[at])) {
                ++results;
            } else if (IsBlockSizeLine(lines[at])) {
                ++sizes;
            } else {
                // Not fatal, so one run of the test names every unexpected line.
                ADD_FAILURE() << "unexpected line: " << lines[at];
            }
        }
        const std::vector<std::string> console = Lines(outcome->out);
        EXPECT_EQ(results, CountStarting(console, "result: "));
        EXPECT_EQ(sizes, CountStarting(console, "blocksize: "));
        EXPECT_GE(results, 2u);
        ASSERT_LT(at, lines.size());
        // Fatal, since the comparison below relies on "average: " being in the line.
        ASSERT_TRUE(Matches(lines[at], stop)) << lines[at];
        ASSERT_GE(console.size(), 2u);
        // The second to last terminal line is the average. It must equal the end of the stop line
        // character for character, so both come from the same rounding.
        EXPECT_EQ(lines[at].substr(lines[at].find("average: ")), console[console.size() - 2]);
        ++at;
    }
    // Nothing may follow the second stop line.
    EXPECT_EQ(at, lines.size());
    // The tuner may come back to a size it left, so the Auto run may name one twice; a run
    // with a fixed size names none.
    EXPECT_GE(CountStarting(lines, "blocksize: 64KB"), 1u) << "the Auto run starts at 64 KB";
    EXPECT_EQ(CountStarting(Lines(second.out), "blocksize: "), 0u) << "only the Auto run reports sizes";
}

// One command line and the complete first line it must put on the error output.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string message;
};

// A command line that makes no sense exits with 2. Elsewhere in these tests 1 means that a target
// or log could not be used, and 3 that passes of a test failed.
TEST_F(VelmoraCli, UsageErrorsNameTheProblemWithTheUsageLineAndExitWithTwo) {
    // Number limits are tried just outside the range: 0 seconds, a negative time, and a seed of
    // 2^64, one more than 64 bits can hold.
    const UsageCase cases[] = {
        {{"read", target_, "--fast"}, "velmora-cli: unknown switch \"--fast\""},
        {{"read"}, "velmora-cli: missing the target: a file or a block device"},
        {{"read", target_, "--time", "0"},
         "velmora-cli: --time must be a whole number of seconds from 1 to 2145600, got \"0\""},
        {{"read", target_, "--time", "-3"},
         "velmora-cli: --time must be a whole number of seconds from 1 to 2145600, got \"-3\""},
        {{"read", target_, "--block"}, "velmora-cli: --block needs a value"},
        {{"read", target_, "--random", "--burst"}, "velmora-cli: --random and --burst exclude each other"},
        {{"check", target_, "--destroy-data", "--time", "5"},
         "velmora-cli: check runs until the whole target is read back: --time does not apply"},
        {{"check", target_, "--destroy-data", "--random"},
         "velmora-cli: check sweeps the target in order: no --random or --burst"},
        {{"check", target_, "--destroy-data", "--zeros"}, "velmora-cli: check writes stamped blocks: --zeros does not apply"},
        {{"check", target_, "--rate-svg"}, "velmora-cli: --rate-svg needs a value"},
        {{"read", target_, "--seed", "18446744073709551616"},
         "velmora-cli: --seed must be a whole number from 0 to 18446744073709551615, got \"18446744073709551616\""},
    };
    for (const UsageCase& c : cases) {
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = Lines(run.err);
        // The message and three lines of usage. Fatal, because the lines are then taken by index.
        ASSERT_EQ(lines.size(), 4u) << run.err;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("usage: velmora-cli read|write|write-read|verify TARGET", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2].rfind("       velmora-cli check TARGET --destroy-data", 0), 0u) << lines[2];
        EXPECT_EQ(lines[3].rfind("       velmora-cli suite TARGET (--destroy-data | --read-only)", 0), 0u) << lines[3];
    }
}

// A check of an honest file: the whole file verified, said on the terminal, in the log and
// in the JSON, with the fill's rate across the file and a plot of it.
TEST_F(VelmoraCli, ACheckOfAnHonestFileVerifiesEveryByte) {
    const std::string log = folder_ + "/check.log";
    const std::string svg = folder_ + "/rate.svg";
    const Outcome run = Run({"check", target_, "--destroy-data", "--block", "1M", "--streams", "4", "--log", log,
                             "--rate-svg", svg});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // The verdict starts with "check: " too, so two such lines mean that at least one other was
    // printed besides it.
    EXPECT_GE(CountStarting(lines, "check: "), 2u) << run.out;
    // 33554432 bytes are the 32 MiB of the fixture's target; divided by 1048576 they give the 32.0
    // MB shown.
    EXPECT_EQ(CountStarting(lines, "check: all 33554432 bytes verified (32.0 MB)"), 1u) << run.out;
    EXPECT_EQ(CountStarting(lines, "rate: "), 1u) << run.out;
    EXPECT_EQ(CountStarting(lines, "average: "), 1u) << run.out;
    std::ifstream logFile(log);
    // The extra parentheses around the first iterator keep the compiler from reading this as the
    // declaration of a function.
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("mode: 全盘检查"), std::string::npos) << logText;
    EXPECT_NE(logText.find("check: all 33554432 bytes verified (32.0 MB)\r\n"), std::string::npos) << logText;
    // The list of rates has to begin at offset 0, the start of the target.
    EXPECT_NE(logText.find("rates (offset, bytes/s): 0 "), std::string::npos) << logText;
    std::ifstream svgFile(svg);
    const std::string svgText((std::istreambuf_iterator<char>(svgFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(svgText.rfind("<?xml", 0), 0u);
    EXPECT_NE(svgText.find("<polyline"), std::string::npos);

    // Runs on the file the first check has already filled, and with a seed of its own.
    const Outcome json = Run({"check", target_, "--destroy-data", "--json", "--seed", "7"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::string file = folder_ + "/check.json";
    // The unnamed stream is destroyed at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(file) << json.out;
    // A check has no time limit, so its timeSeconds is 0. The fill's rate is reported as 100
    // entries across the target.
    const std::string command = "python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); "
                                "assert d[\"mode\"] == \"check\" and d[\"verifiedBytes\"] == 33554432, d; "
                                "assert d[\"checkedBytes\"] == 33554432 and d[\"probeOnly\"] is False, d; "
                                "assert d[\"firstBadOffset\"] is None and d[\"badKind\"] is None, d; "
                                "assert len(d[\"positionRates\"]) == 100 and d[\"timeSeconds\"] == 0, d' '" +
                                file + "'";
    EXPECT_EQ(system(command.c_str()), 0) << json.out;
}

TEST_F(VelmoraCli, HelpPrintsTheUsageAndSucceeds) {
    const Outcome run = Run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Help that was asked for goes to the standard output, while the usage lines after a mistake
    // go to the error output.
    EXPECT_EQ(run.out.rfind("usage: velmora-cli ", 0), 0u);
}

TEST_F(VelmoraCli, AMissingTargetIsAnErrorAndIsNeverCreated) {
    const std::string missing = folder_ + "/absent.img";
    // Two of these modes write, and a write test that opened its target with O_CREAT would leave a
    // file behind. Looking after each run shows which mode did it.
    for (const char* mode : {"read", "write", "verify"}) {
        const Outcome run = Run({mode, missing, "--time", "1"});
        EXPECT_EQ(run.exitCode, 1) << mode;
        EXPECT_EQ(run.err, "error: Cannot open \"" + missing + "\": No such file or directory\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(Exists(missing)) << mode;
    }
}

TEST_F(VelmoraCli, AFolderIsNoTarget) {
    // Linux lets a folder be opened for reading, so an open alone would not give this error in a
    // read test.
    const Outcome run = Run({"read", folder_, "--time", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: Cannot open \"" + folder_ + "\": Is a directory\n");
}

TEST_F(VelmoraCli, AFileWithoutPermissionIsAnError) {
    // mkdtemp gives the folder mode 0700, which would already stop nobody at the folder. With 0755
    // it is the file's own mode that refuses.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    // Mode 0 shuts out even the file's owner, so this also works for a test run by an ordinary
    // user.
    ASSERT_EQ(chmod(target_.c_str(), 0), 0);
    // Root passes every permission check: the program then runs as nobody.
    const pid_t pid = geteuid() == 0 ? SpawnAsNobody({"read", target_, "--time", "1"}, folder_)
                                     : Spawn({"read", target_, "--time", "1"}, folder_);
    const Outcome run = Collect(pid, folder_);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: Cannot open \"" + target_ + "\": Permission denied\n");
}

TEST_F(VelmoraCli, ATargetBelowOneUnitIsRefused) {
    const std::string tiny = folder_ + "/tiny.img";
    // 100 bytes, less than one unit of 512.
    WriteWhole(tiny, std::string(100, 'x'));
    const Outcome run = Run({"read", tiny, "--time", "1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: Cannot test \"" + tiny + "\": it holds less than 512 bytes.\n");
}

// A test that never ran is no result: the log gets no start line and no clean stop line.
TEST_F(VelmoraCli, ATestThatNeverRanLeavesNothingInTheLog) {
    const std::string tiny = folder_ + "/tiny.img";
    WriteWhole(tiny, std::string(100, 'x'));
    // The log starts out with a mark and a finished run, so that an added line, a second mark or a
    // rewritten file would each change its bytes.
    const std::string earlier = "\xEF\xBB\xBF[Test Start earlier]\r\n[Test Stop earlier]\terrors: 0\taverage: 1.0 MB\r\n";
    // Two ways not to run: a target that opens but is too small, and one that is not there.
    for (const std::string& target : {tiny, folder_ + "/absent.img"}) {
        SCOPED_TRACE(target);
        const std::string log = folder_ + "/never.log";
        // Written afresh for each target, so a change made in the first round cannot hide or cause
        // one in the second.
        WriteWhole(log, earlier);
        const Outcome run = Run({"read", target, "--time", "1", "--log", log});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("error: Cannot ", 0), 0u) << run.err;
        EXPECT_EQ(ReadWhole(log), earlier);
    }
}

TEST_F(VelmoraCli, ALogThatCannotBeWrittenIsRefusedBeforeTheTest) {
    // The folder in this path does not exist, and the program is expected to report that instead
    // of making it.
    const std::string log = folder_ + "/no such folder/results.log";
    const Outcome run = Run({"read", target_, "--time", "1", "--log", log});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: cannot open the log \"" + log + "\": No such file or directory\n");
    EXPECT_EQ(run.out, "") << "no test ran";
}

// Polls until `done` or 30 s have passed; for a run whose progress the test waits for.
template <typename Done>
bool PollUntil(Done done) {
    // The steady clock keeps the limit right even if the system time is changed meanwhile. The
    // limit turns a child that makes no progress into a failed test instead of one that hangs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is asked before the clock, so it is tried at least once and success is never
    // lost to a late wake-up.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the process catches SIGINT yet: once it does, the signal stops its test.
bool CatchesSigint(pid_t pid) {
    // If the process is already gone there is no status file, the text is empty and the answer is
    // false.
    std::istringstream status(ReadWhole("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // The field is a hexadecimal mask in which signal n has bit n - 1. SIGINT is 2, so its bit
        // is bit 1: a mask of 4002 shifted right by one is 2001, whose lowest bit is set.
        // "SigCgt:" is seven characters long, and stoull skips the tab after it.
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
    return false;
}

// Ctrl+C in the middle of a 10 s test: the run says the user stopped it and after how
// long, after the average; the printed slots, the log and the JSON tell the same test.
TEST_F(VelmoraCli, SigintEndsTheTestEarlyAndEveryOutputAgrees) {
    const std::string log = folder_ + "/stopped.log";
    // Spawned without waiting, because the signal has to be sent while the program is running.
    const pid_t pid = Spawn({"read", target_, "--time", "10", "--block", "64K", "--log", log}, folder_);
    ASSERT_GT(pid, 0);
    // Stopped once it has reported a slot, so that the signal comes while the test runs.
    ASSERT_TRUE(PollUntil([&] { return ReadWhole(folder_ + "/stdout").find("result: ") != std::string::npos; }));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const Outcome run = Collect(pid, folder_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const size_t slots = CountStarting(lines, "result: ");
    ASSERT_GE(slots, 1u);
    // A full run of 10 s would have twenty slots of half a second.
    EXPECT_LT(slots, 20u) << "ended long before its 10 s";
    // The slots plus three lines: average, stop notice and figures. The block size is fixed, so no
    // size lines come in between.
    ASSERT_EQ(lines.size(), slots + 3) << run.out;
    for (size_t i = 0; i < slots; ++i) EXPECT_TRUE(IsResultLine(lines[i])) << lines[i];
    EXPECT_TRUE(IsAverageLine(lines[slots])) << "the average stays first: " << run.out;
    ASSERT_TRUE(Matches(lines[slots + 1], "stopped by the user after #.# s")) << run.out;
    EXPECT_EQ(lines[slots + 2].rfind("iops: ", 0), 0u) << run.out;
    // The time covers the slots: whole ones, and the last one up to a whole one.
    const double seconds = std::stod(lines[slots + 1].substr(strlen("stopped by the user after ")));
    // All slots but the last are whole. With three slots the time lies between 1.0 and 1.5 s.
    EXPECT_GE(seconds, 0.5 * static_cast<double>(slots - 1)) << run.out;
    EXPECT_LE(seconds, 0.5 * static_cast<double>(slots)) << run.out;

    // The log has the same slots and the same average.
    const std::vector<std::string> logged = Lines(ReadWhole(log).substr(3), "\r\n");
    // The log has two lines besides the slots, the start and the stop line. The start line is why
    // the slots are compared one index further on.
    ASSERT_EQ(logged.size(), slots + 2) << ReadWhole(log);
    for (size_t i = 0; i < slots; ++i) EXPECT_EQ(logged[i + 1], lines[i]);
    EXPECT_EQ(logged.back().substr(logged.back().find("average: ")), lines[slots]);

    // The JSON of a run stopped as soon as it catches the signal: its slots, bytes,
    // requests and latencies add up, over the time it ran.
    if (system("python3 -c pass") != 0) GTEST_SKIP() << "python3 is needed to parse the JSON";
    // This run overwrites the output files of the first, which has been collected and compared by
    // now.
    const pid_t json = Spawn({"read", target_, "--time", "10", "--block", "64K", "--json"}, folder_);
    ASSERT_GT(json, 0);
    // With --json nothing is printed before the end, so there is no slot to wait for. The test
    // watches for the signal handler instead: a SIGINT sent before it is installed would kill the
    // program and give exit code 130.
    ASSERT_TRUE(PollUntil([&] { return CatchesSigint(json); }));
    ASSERT_EQ(kill(json, SIGINT), 0);
    const Outcome stopped = Collect(json, folder_);
    ASSERT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_NE(stopped.out.find("\"stoppedByUser\":true,"), std::string::npos) << stopped.out;
    // "10" is the time that was asked for; the time it really ran is in elapsedMs, from which the
    // script works out the length of the last slot.
    EXPECT_TRUE(JsonChecks(folder_, stopped.out, {target_, "read", "65536", "1", "10", "0"})) << stopped.out;
}

// A small tmpfs of the test's own, unmounted when the test ends however it ends.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& point, const char* size) : point_(point) {
        // If the folder cannot be made, `why_` keeps its default text, which describes just this
        // case.
        if (mkdir(point.c_str(), 0700) != 0) return;
        mounted_ = mount("velmora-small", point.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        // errno is read straight after the failed mount, before another call can change it.
        if (!mounted_) why_ = strerror(errno);
    }
    ~SmallTmpfs() {
        // The lazy unmount succeeds even while something still uses the file system. As a local
        // object of the test this is destroyed before the fixture's TearDown, so rm does not meet
        // a mounted folder.
        if (mounted_) umount2(point_.c_str(), MNT_DETACH);
        rmdir(point_.c_str());
    }
    // A copy would unmount the same folder a second time.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Means something only while mounted() is false.
    const std::string& why() const { return why_; }

private:
    std::string point_;
    bool mounted_ = false;
    std::string why_ = "cannot make the mount point";
};

TEST_F(VelmoraCli, WritesThatMoveLessThanAskedAreErrorsAndTheRunSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    SmallTmpfs small(folder_ + "/small", "1M");
    if (!small.mounted()) GTEST_SKIP() << "this system does not let tests mount a tmpfs: " << small.why();
    // Half the file system is taken; the 1 MiB target is a hole that only half fits in.
    WriteWhole(folder_ + "/small/filler", std::string(512 << 10, 'f'));
    const std::string full = folder_ + "/small/target.img";
    const int fd = open(full.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    // Setting the length takes no space on a tmpfs, so this works although only about half of it
    // is free; the shortage shows when the blocks are written.
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    close(fd);
    const int direct = open(full.c_str(), O_RDONLY | O_DIRECT);
    if (direct < 0) GTEST_SKIP() << "this tmpfs refuses O_DIRECT: " << strerror(errno);
    close(direct);

    // One block covers the whole 1 MiB target, so a pass cannot succeed by writing only a part
    // that fits.
    const Outcome run = Run({"write", full, "--time", "1", "--block", "1M", "--destroy-data"});
    // 3 tells a test that ran but had failed passes apart from one that could not start.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    // The three last lines are average, errors and figures; the errors line sits between the other
    // two when there were any.
    EXPECT_EQ(lines[lines.size() - 3], "average: 0.0 B") << "no short write is counted as moved";
    EXPECT_TRUE(Matches(lines[lines.size() - 2], "errors: #")) << run.out;
    EXPECT_EQ(lines.back(), "iops: 0 latency: none") << "no short write is timed as a request";
    EXPECT_TRUE(Matches(run.err, "error: # passes of the test failed; the figures count only the passes that "
                                 "succeeded\n"))
        << run.err;
}

// A loop device over a file of this test, when the machine lets us make one.
class VelmoraCliLoopDevice : public VelmoraCli {
protected:
    void SetUp() override {
        VelmoraCli::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be looked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        if (geteuid() != 0) GTEST_SKIP() << "making a loop device needs root";
        backing_ = folder_ + "/backing.img";
        std::string pattern(4 << 20, '\0');
        // Gives 7, 38, 69 and so on, modulo 256. As 31 is odd, every stretch of 256 bytes holds
        // each value once, so the content is neither empty nor uniform and an overwrite can be
        // seen.
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 31 + 7);
        WriteWhole(backing_, pattern);
        // losetup picks a free device, attaches the file and prints the device's name, which is
        // read through the pipe below.
        const std::string command = "losetup --find --show '" + backing_ + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) GTEST_SKIP() << "losetup cannot run";
        char name[64] = {};
        const bool read = fgets(name, sizeof name, pipe) != nullptr;
        // The pipe is closed before the result is judged, so that losetup is waited for on the
        // skipping path too. Both a name and exit status 0 are needed.
        const int status = pclose(pipe);
        if (!read || status != 0) GTEST_SKIP() << "no loop device could be made";
        // Set only when a device was really attached; TearDown detaches nothing while it is empty.
        // The line feed read along with the name is cut off next, as it would spoil the path.
        device_ = name;
        while (!device_.empty() && device_.back() == '\n') device_.pop_back();
        ASSERT_EQ(device_.rfind("/dev/loop", 0), 0u) << device_;
    }

    // The device is detached first, while its backing file still exists; only then does the base
    // class delete the folder.
    void TearDown() override {
        if (!device_.empty()) {
            const std::string command = "losetup -d '" + device_ + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
        VelmoraCli::TearDown();
    }

    std::string backing_;
    std::string device_;
};

TEST_F(VelmoraCliLoopDevice, AWriteTestOnABlockDeviceNeedsDestroyData) {
    // The device's content is judged through the backing file, which has to stay the same byte for
    // byte after each refusal.
    const std::string before = ReadWhole(backing_);
    for (const char* mode : {"write", "write-read", "verify"}) {
        const Outcome run = Run({mode, device_, "--time", "1"});
        EXPECT_EQ(run.exitCode, 1) << mode;
        EXPECT_EQ(run.err, "error: \"" + device_ +
                               "\" is a block device and a write test destroys its data; add --destroy-data to run it\n");
        EXPECT_EQ(run.out, "");
    }
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both 4 MiB contents on
    // a failure.
    EXPECT_TRUE(ReadWhole(backing_) == before) << "nothing was written";

    // Reading needs no consent; writing with it runs.
    const Outcome read = Run({"read", device_, "--time", "1", "--block", "64K"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(ReadWhole(backing_) == before);
    const Outcome write = Run({"write", device_, "--time", "1", "--block", "64K", "--destroy-data"});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    // Shows that the comparison can detect a write at all, which gives the two checks for an
    // unchanged file their weight.
    EXPECT_FALSE(ReadWhole(backing_) == before) << "the write test wrote the device";
}

}  // namespace

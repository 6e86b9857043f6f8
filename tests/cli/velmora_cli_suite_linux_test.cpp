// velmora-cli's suite run as a user runs it, on a small file on disk (and on a loop device
// of its own when the machine lets us make one), each cell for one second without warm-up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

#include "cli/program_run_linux.h"
#include "core/suite_cells.h"
#include "log/suite_report.h"

// Starts the built velmora-cli as a child process on a patterned scratch file and compares its
// exit code, output, error text and log with what a suite run should give. The fixture makes a
// fresh folder and target before a test and removes them after it, so tests share no files.
// Printed tables are split by Lines and searched by Row, JSON output is parsed by ReadSuiteReport,
// and the expected cells come from StandardSuiteCells. The Ctrl-C test spawns the program itself,
// since it has to signal the child while a cell is running. A derived fixture adds a loop device
// as the target, set up after the base one and torn down before it.
extern char** environ;

namespace {

// A file that cannot be opened gives an empty string, not an error. The Ctrl-C test relies on this
// when it polls an output file that the child may not have created yet.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The stream closes on return, so the bytes are handed to the system before a program started next
// opens the file.
void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// A terminator at the very end adds no empty line, while blank lines in between are kept:
// "a\n\nb\n" gives "a", "" and "b". A tail without a terminator counts as a line too. The tests
// that compare line counts depend on this.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
        lines.push_back(text.substr(from, at - from));
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// The table's row of a cell: the line that starts with its name and a blank.
std::string Row(const std::vector<std::string>& lines, const std::string& cell) {
    std::string found;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test. The added blank keeps a name from matching a longer word that begins
        // with it. If several lines match, the last one wins; if none does, the result is empty,
        // which callers read as "no such row".
        if (line.rfind(cell + " ", 0) == 0) found = line;
    }
    return found;
}

// The exit status is nonzero both when python3 is absent and when the module cannot be imported.
bool HaveJsonSchema() { return system("python3 -c 'import jsonschema' 2>/dev/null") == 0; }

// Every line of `file` valid against the schema; the program's complaint in *why if not.
bool EveryLineValid(const std::string& file, std::string* why) {
    // The script sits inside single quotes for the shell, so it can hold no single quote itself,
    // and its line breaks are needed for the Python loop. After -c, the file is sys.argv[1] and
    // the schema sys.argv[2]. The closing 2>&1 sends Python's traceback into the pipe, from where
    // it reaches *why.
    const std::string command =
        "python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[2]))\n"
        "for line in open(sys.argv[1]):\n"
        "    jsonschema.validate(json.loads(line), schema)\n' '" +
        file + "' '" VELMORA_SOURCE_DIR "/docs/run-report.schema.json' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) *why += buffer;
    // A line that fails validation raises an exception, which ends Python with a nonzero status.
    // The pipe has been read to its end by now, so the child cannot be stuck writing to it.
    return pclose(pipe) == 0;
}

class VelmoraCliSuite : public testing::Test {
protected:
    void SetUp() override {
        // /tmp may be a tmpfs, which refuses O_DIRECT; /var/tmp lies on a disk.
        char pattern[] = "/var/tmp/velmora-suite-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        // folder_ is set only after success, and TearDown takes an empty folder_ to mean that
        // there is nothing to remove.
        ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
        folder_ = pattern;
        target_ = folder_ + "/target.img";
        std::string bytes(16 << 20, '\0');
        // The bytes run 17, 148, 23 and so on, the low byte of each sum, and repeat every 256
        // bytes. A target full of zeros would hide a write of zeros from the tests that compare
        // the content before and after.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 17);
        WriteWhole(target_, bytes);
        // Opening is enough to find out: a file system without direct I/O refuses the flag here,
        // and the test is skipped instead of failing later inside the program.
        const int direct = open(target_.c_str(), O_RDONLY | O_DIRECT);
        if (direct < 0) GTEST_SKIP() << folder_ << " does not support O_DIRECT: " << strerror(errno);
        close(direct);
    }

    // GoogleTest calls this after a skip or a failed assertion in SetUp as well, so the folder
    // goes away in those cases too. The check keeps rm from being run with an empty path.
    void TearDown() override {
        if (!folder_.empty()) {
            EXPECT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0);
        }
    }

    ProgramRun Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VELMORA_CLI_PATH);
        return RunProgram(arguments, folder_ + "/run");
    }

    std::string folder_;
    std::string target_;
};

TEST_F(VelmoraCliSuite, RunsEveryCellInTurnThenPrintsAndLogsTheTable) {
    const std::string log = folder_ + "/suite.log";
    const ProgramRun run = Run({"suite", target_, "--destroy-data", "--time", "1", "--warmup", "0", "--log", log});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    // Each cell's line, then its slots, in the suite's order.
    size_t at = 0;
    // The position is not reset between cells, so each heading has to come after the previous one;
    // a heading out of order runs the search to the end and fails. For i = 0 the line sought is
    // "cell 1 of 9: seq 1M 1x8 read".
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string named = "cell " + std::to_string(i + 1) + " of 9: " + cells[i].name;
        while (at < lines.size() && lines[at] != named) ++at;
        ASSERT_LT(at, lines.size()) << named << " in order in:\n" << run.out;
        ASSERT_LT(at + 1, lines.size());
        EXPECT_EQ(lines[at + 1].rfind("result: ", 0), 0u) << named << ": its slots follow it";
    }
    // The table: the run, the drive, the settings, then a row per cell with figures.
    size_t table = 0;
    while (table < lines.size() && lines[table].rfind("suite: ", 0) != 0) ++table;
    ASSERT_LT(table, lines.size()) << run.out;
    EXPECT_EQ(lines[table].rfind("suite: " + target_ + " (velmora-cli), started ", 0), 0u) << lines[table];
    EXPECT_EQ(lines[table + 1].rfind("drive: ", 0), 0u);
    EXPECT_EQ(lines[table + 2].rfind("settings: 1 s per cell, no warm-up; read and write cells", 0), 0u) << lines[table + 2];
    EXPECT_EQ(lines[table + 4].rfind("cell ", 0), 0u) << lines[table + 4];
    // Five lines come before the rows, from the suite line to the column heads, then one row per
    // cell. With nine cells the output must end 14 lines after the table starts.
    ASSERT_EQ(lines.size(), table + 5 + cells.size()) << "the table ends the output:\n" << run.out;
    for (const SuiteCell& cell : cells) {
        const std::string row = Row(lines, cell.name);
        ASSERT_FALSE(row.empty()) << cell.name;
        EXPECT_NE(row.find("B/s"), std::string::npos) << row;
        EXPECT_EQ(row.back(), '0') << "no errors: " << row;
    }

    // The log: each cell's start and stop lines, in order, then the same table.
    const std::string text = ReadWhole(log);
    // The log starts with the three-byte UTF-8 byte order mark. It is cut off before splitting, or
    // the first line would not begin with its own text.
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    const std::vector<std::string> logged = Lines(text.substr(3), "\r\n");
    std::vector<std::string> starts;
    size_t stops = 0;
    for (const std::string& line : logged) {
        if (line.rfind("[Test Start ", 0) == 0) starts.push_back(line);
        if (line.rfind("[Test Stop ", 0) == 0) ++stops;
    }
    ASSERT_EQ(starts.size(), cells.size()) << text;
    EXPECT_EQ(stops, cells.size());
    // The first, fifth and ninth cells are sampled: sequential at depth 8, random at depth 32, and
    // the mix of 70 at depth 8.
    EXPECT_NE(starts[0].find("\tmode: \xE8\xAF\xBB\tblocksize: 1024KB\ttype: sequential\tparallel: 1\tdepth: 8"),
              std::string::npos)
        << starts[0];
    EXPECT_NE(starts[4].find("\ttype: random\tparallel: 1\tdepth: 32"), std::string::npos) << starts[4];
    EXPECT_NE(starts[8].find("\tdepth: 8\tmix: 70"), std::string::npos) << starts[8];
    // Makes sure the log is long enough before stepping back from its end; with nine cells the
    // last 14 lines are taken.
    ASSERT_GE(logged.size(), cells.size() + 5);
    const std::vector<std::string> loggedTable(logged.end() - static_cast<long>(cells.size() + 5), logged.end());
    const std::vector<std::string> printedTable(lines.begin() + static_cast<long>(table), lines.end());
    // Both sides have lost their line endings, \r\n in the log and \n on the screen, so the text
    // alone is compared, including the start time in the first line.
    EXPECT_EQ(loggedTable, printedTable);
}

TEST_F(VelmoraCliSuite, JsonGivesEachCellsReportThenTheSummaryAllValid) {
    const ProgramRun run = Run({"suite", target_, "--destroy-data", "--time", "1", "--warmup", "0", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    const std::vector<SuiteCell> cells = StandardSuiteCells(false);
    ASSERT_EQ(lines.size(), cells.size() + 1) << "nothing but the reports:\n" << run.out;
    for (size_t i = 0; i < cells.size(); ++i) {
        // The quotes and commas around the name make it match as a whole value, not as part of a
        // longer one.
        EXPECT_NE(lines[i].find(",\"suiteCell\":\"" + cells[i].name + "\","), std::string::npos) << lines[i];
    }
    SuiteReport summary;
    std::string error;
    // The reader gets the whole output, cell reports included, and has to find the summary among
    // them.
    ASSERT_TRUE(ReadSuiteReport(run.out, &summary, &error)) << error;
    EXPECT_EQ(summary.program, "velmora-cli");
    EXPECT_EQ(summary.target, target_);
    EXPECT_EQ(summary.seconds, 1u);
    EXPECT_EQ(summary.warmupSeconds, 0u);
    EXPECT_FALSE(summary.readOnly);
    ASSERT_EQ(summary.cells.size(), cells.size());
    for (const SuiteCellResult& cell : summary.cells) {
        EXPECT_TRUE(cell.ran) << cell.cell.name;
        EXPECT_FALSE(cell.failed) << cell.cell.name;
        EXPECT_GT(cell.iops, 0u) << cell.cell.name;
        EXPECT_GT(cell.p50Ns, 0u) << cell.cell.name;
        EXPECT_LE(cell.p50Ns, cell.p99Ns) << cell.cell.name;
        EXPECT_EQ(cell.errors, 0u) << cell.cell.name;
    }
    // Skipping comes last, so the checks above have already run on a machine without the Python
    // module.
    if (!HaveJsonSchema()) GTEST_SKIP() << "python3-jsonschema is needed";
    WriteWhole(folder_ + "/suite.json", run.out);
    std::string why;
    EXPECT_TRUE(EveryLineValid(folder_ + "/suite.json", &why)) << why;
}

TEST_F(VelmoraCliSuite, ReadOnlyRunsTheReadCellsAndLeavesTheTargetAsItWas) {
    const std::string before = ReadWhole(target_);
    const ProgramRun run = Run({"suite", target_, "--read-only", "--time", "1", "--warmup", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two 16 MiB strings.
    EXPECT_TRUE(ReadWhole(target_) == before) << "nothing was written";
    const std::vector<std::string> lines = Lines(run.out);
    for (const SuiteCell& cell : StandardSuiteCells(false)) {
        // The loop goes over the full list, so it checks both ways: a read cell must have a row,
        // and a cell of another mode must have none.
        EXPECT_EQ(Row(lines, cell.name).empty(), cell.mode != Read) << cell.name;
    }
    // The numbering counts only the cells that run, four here, not the nine of the full suite.
    EXPECT_NE(run.out.find("cell 4 of 4: rnd 4K 1x1 read\n"), std::string::npos) << run.out;
}

TEST_F(VelmoraCliSuite, AnEarlierReportIsShownBesideWithTheChanges) {
    const ProgramRun first = Run({"suite", target_, "--read-only", "--time", "1", "--warmup", "0", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string earlier = folder_ + "/earlier.json";
    WriteWhole(earlier, first.out);
    const ProgramRun second = Run({"suite", target_, "--read-only", "--time", "1", "--warmup", "0", "--compare", earlier});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::vector<std::string> lines = Lines(second.out);
    size_t table = 0;
    while (table < lines.size() && lines[table].rfind("suite: ", 0) != 0) ++table;
    ASSERT_LT(table + 7, lines.size()) << second.out;
    // With an earlier report, two lines about it follow the settings, which moves the column heads
    // from the fifth line of the table to the eighth.
    EXPECT_EQ(lines[table + 3].rfind("earlier: " + target_ + " (velmora-cli), started ", 0), 0u) << lines[table + 3];
    EXPECT_EQ(lines[table + 4].rfind("earlier drive: ", 0), 0u) << lines[table + 4];
    EXPECT_NE(lines[table + 7].find("earlier rate/s  earlier IOPS  rate change  IOPS change"), std::string::npos)
        << lines[table + 7];
    for (const SuiteCell& cell : StandardSuiteCells(true)) {
        const std::string row = Row(lines, cell.name);
        ASSERT_FALSE(row.empty()) << cell.name;
        // Both runs moved data, so each change is a signed percentage.
        const size_t percent = row.rfind('%');
        ASSERT_NE(percent, std::string::npos) << row;
        // The last change closes the row, so its percent sign must be the final character. The
        // sign is then looked for backwards from there.
        EXPECT_EQ(percent, row.size() - 1) << row;
        EXPECT_NE(row.find_last_of("+-", percent), std::string::npos) << row;
    }

    // An earlier report that cannot be read, or holds no suite: said, and nothing runs.
    WriteWhole(folder_ + "/one-test.json", "{\"program\":\"velmora-cli\",\"mode\":\"read\"}\n");
    WriteWhole(folder_ + "/cut.json", first.out.substr(0, first.out.size() - std::string("],\"errors\":0}\n").size()));
    const struct {
        std::string file;
        std::string error;
    } bad[] = {
        {folder_ + "/missing.json",
         "error: cannot read the earlier report \"" + folder_ + "/missing.json\": No such file or directory\n"},
        {folder_, "error: cannot read the earlier report \"" + folder_ + "\": Is a directory\n"},
        {folder_ + "/one-test.json", "error: the earlier report \"" + folder_ +
                                         "/one-test.json\" cannot be compared with: it holds no suite report (no "
                                         "line whose \"kind\" is \"suite\")\n"},
        {folder_ + "/cut.json", "error: the earlier report \"" + folder_ + "/cut.json\" cannot be compared with: line 5 "
                                "is not JSON: the text ends inside an array (cut short?)\n"},
    };
    for (const auto& b : bad) {
        const std::string log = folder_ + "/never.log";
        // Consent is given and a log is asked for, so the bad report is the only reason to refuse.
        // Output or a log file would show that the run had begun before the report was read.
        const ProgramRun refused = Run({"suite", target_, "--destroy-data", "--compare", b.file, "--log", log});
        EXPECT_EQ(refused.exitCode, 1) << b.file;
        EXPECT_EQ(refused.err, b.error);
        EXPECT_EQ(refused.out, "") << "nothing ran";
        struct stat status {};
        EXPECT_NE(stat(log.c_str(), &status), 0) << "not even the log was made";
    }
}

TEST_F(VelmoraCliSuite, WithoutConsentOrWithACellsSwitchNothingRuns) {
    const std::string before = ReadWhole(target_);
    // The first case gives neither consent nor --read-only; the second gives consent but adds a
    // switch that the suite sets for itself. Both are usage errors with exit code 2, where
    // failures to open something give 1.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"suite", target_, "--time", "1"},
         "suite writes to its target: add --destroy-data to run it, or --read-only for its read cells alone"},
        {{"suite", target_, "--destroy-data", "--block", "4K"}, "suite sets each cell's test itself: --block does not apply"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(std::string("velmora-cli: ") + c.error + "\nusage: velmora-cli ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(ReadWhole(target_) == before);
}

// A target that cannot be opened: a suite that writes is refused before any cell; a
// read-only one fails its first cell, says why, and shows the rest as not run.
TEST_F(VelmoraCliSuite, ATargetThatCannotBeOpenedRunsNoCell) {
    const std::string missing = folder_ + "/missing.img";
    const ProgramRun writing = Run({"suite", missing, "--destroy-data", "--time", "1"});
    EXPECT_EQ(writing.exitCode, 1);
    EXPECT_EQ(writing.err, "error: Cannot open \"" + missing + "\": No such file or directory\n");
    EXPECT_EQ(writing.out, "");
    // The summary is still written when the first cell fails, so the output can be parsed although
    // the exit code is 1.
    const ProgramRun reading = Run({"suite", missing, "--read-only", "--time", "1", "--json"});
    EXPECT_EQ(reading.exitCode, 1);
    EXPECT_EQ(reading.err, "error: seq 1M 1x8 read: Cannot open \"" + missing + "\": No such file or directory\n");
    SuiteReport summary;
    std::string error;
    ASSERT_TRUE(ReadSuiteReport(reading.out, &summary, &error)) << error << reading.out;
    ASSERT_EQ(summary.cells.size(), 4u);
    EXPECT_TRUE(summary.cells[0].failed);
    // A cell that was not reached is neither ran nor failed, which sets it apart from the first
    // one.
    for (size_t i = 1; i < summary.cells.size(); ++i) EXPECT_FALSE(summary.cells[i].ran || summary.cells[i].failed);
    struct stat status {};
    EXPECT_NE(stat(missing.c_str(), &status), 0) << "never created";
}

// Whether the process catches SIGINT yet: once it does, the signal stops its cell.
bool CatchesSigint(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives the caught signals as a hexadecimal mask in which signal n is bit n -
        // 1. SIGINT is 2, so a mask ending in 2 shifted right by 1 leaves the lowest bit set. The
        // number starts after the seven characters of "SigCgt:", and stoull skips the tab.
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
    }
    return false;
}

TEST_F(VelmoraCliSuite, CtrlCStopsTheCellAndTheSuiteAndTheTableSaysWhatRan) {
    // Twenty seconds per cell leave ample time for the signal to land in the first one.
    std::vector<std::string> arguments{VELMORA_CLI_PATH, "suite", target_, "--read-only", "--time", "20", "--warmup", "0"};
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, so that vector must stay unchanged until
    // the spawn is done. posix_spawn needs the null pointer at the end.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = folder_ + "/stopped.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Stopped once the first cell has reported a slot, so that the signal comes while it runs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions matter. Without a reported slot the row might have no figures, and without a
    // handler SIGINT would kill the process before it could print its table. After 30 seconds the
    // loop gives up, and the signal is still sent so that the child does not linger.
    while ((ReadWhole(out).find("result: ") == std::string::npos || !CatchesSigint(pid)) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child has not been waited for, so its pid cannot have passed to another process even if
    // it has already ended.
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a stop by the user is no error";
    const std::vector<std::string> lines = Lines(ReadWhole(out));
    const std::vector<SuiteCell> cells = StandardSuiteCells(true);
    EXPECT_EQ(ReadWhole(out).find("cell 2 of 4"), std::string::npos) << "no cell after the stop";
    const std::string first = Row(lines, cells[0].name);
    ASSERT_FALSE(first.empty()) << ReadWhole(out);
    EXPECT_NE(first.find("B/s"), std::string::npos) << first;
    // "stopped" and "not run" are both seven characters long, hence the 7 here and in the loop
    // below.
    EXPECT_EQ(first.substr(first.size() - 7), "stopped") << first;
    for (size_t i = 1; i < cells.size(); ++i) {
        const std::string row = Row(lines, cells[i].name);
        ASSERT_GE(row.size(), 7u) << cells[i].name;
        EXPECT_EQ(row.substr(row.size() - 7), "not run") << row;
    }
}

// A loop device over a file in RAM, removed when the test ends however it ends.
class VelmoraCliSuiteLoopDevice : public VelmoraCliSuite {
protected:
    void SetUp() override {
        VelmoraCliSuite::SetUp();
        // A skip or failed assertion in the base SetUp returns only from that function, so it has
        // to be checked before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        if (geteuid() != 0) GTEST_SKIP() << "making a loop device needs root";
        char pattern[] = "/dev/shm/velmora-suite-loop-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0) << strerror(errno);
        // Stored before the next assertion, so that TearDown removes the file even if setting its
        // size fails.
        backing_ = pattern;
        // 24 << 20 is 25165824 bytes, the size that the test expects to be reported for the drive.
        ASSERT_EQ(ftruncate(fd, 24 << 20), 0);
        close(fd);
        FILE* pipe = popen(("losetup --find --show '" + backing_ + "' 2>/dev/null").c_str(), "r");
        if (!pipe) GTEST_SKIP() << "losetup cannot run";
        char name[64] = {};
        // The name is read before pclose, which closes the pipe, and pclose is called even when
        // nothing was read, so that the child is reaped.
        const bool read = fgets(name, sizeof name, pipe) != nullptr;
        const int status = pclose(pipe);
        if (!read || status != 0) GTEST_SKIP() << "no loop device could be made";
        device_ = name;
        while (!device_.empty() && device_.back() == '\n') device_.pop_back();
        ASSERT_EQ(device_.rfind("/dev/loop", 0), 0u) << device_;
    }

    // The device is detached before its backing file is deleted, and the base folder goes last.
    // Each name is empty if SetUp stopped before that step, and the step is then left out.
    void TearDown() override {
        if (!device_.empty()) {
            EXPECT_EQ(system(("losetup -d '" + device_ + "'").c_str()), 0);
        }
        if (!backing_.empty()) {
            EXPECT_EQ(unlink(backing_.c_str()), 0);
        }
        VelmoraCliSuite::TearDown();
    }

    std::string backing_;
    std::string device_;
};

TEST_F(VelmoraCliSuiteLoopDevice, TheDriveIsTheLoopDeviceWithItsSize) {
    const ProgramRun run = Run({"suite", device_, "--read-only", "--time", "1", "--warmup", "0", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SuiteReport summary;
    std::string error;
    ASSERT_TRUE(ReadSuiteReport(run.out, &summary, &error)) << error;
    EXPECT_EQ(summary.drive.bus, "loop");
    EXPECT_EQ(summary.drive.sizeBytes, 24u << 20);
    EXPECT_EQ(summary.drive.model, "") << "a loop device tells no model";
    // A second run without --json is needed, since that switch replaces the table. The size is
    // printed in units of 1048576 bytes, so 25165824 bytes read as 24.0 MB.
    const ProgramRun table = Run({"suite", device_, "--read-only", "--time", "1", "--warmup", "0"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("\ndrive: model not told, bus loop, size 24.0 MB (25165824 bytes)\n"), std::string::npos)
        << table.out;
}

}  // namespace

// velmora-cli: runs one test of the engine, or the standard suite of them, on a file or
// block device with direct I/O and prints its results as the program's unattended run and
// result log do.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/check_report.h"
#include "cli/cli_log_linux.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_worker.h"
#include "cli/cli_worker_linux.h"
#include "cli/drive_identity_linux.h"
#include "cli/suite_run.h"
#include "cli/target_opening_linux.h"
#include "cli/uring_transfers.h"
#include "core/exit_codes.h"
#include "core/utf8.h"
#include "engine/worker_loop.h"
#include "log/suite_report.h"

namespace {

int Fail(const std::string& text) {
    fprintf(stderr, "error: %s\n", text.c_str());
    return ExitCannotRun;
}

// Each report goes to the terminal as it comes (unless the summary is JSON) and into
// the log's pending text.
class ConsoleAndLog final : public CliRunListener {
public:
    ConsoleAndLog(bool print, CliResultLog* log) : print_(print), log_(log) {}

    void OnRateSample(const RateSample& sample) override { Emit(ResultLine(sample)); }
    void OnBlockSizeChanged(uint32_t blockSize) override { Emit(BlockSizeLine(blockSize)); }
    // On the terminal only: the log keeps its result lines.
    void OnCheckProgress(const TestProgress& progress) override {
        if (progress.checkPhase == CheckPhase::Fill || progress.checkPhase == CheckPhase::ReadBack) ++sweepSlots_;
        if (!print_) return;
        fputs(ConsoleText(CheckProgressLine(progress.checkPhase, progress.checkBytesDone, progress.checkBytesTotal,
                                            sweepSlots_))
                  .c_str(),
              stdout);
        fflush(stdout);
    }

private:
    void Emit(const std::u16string& line) {
        if (print_) {
            fputs(ConsoleText(line).c_str(), stdout);
            fflush(stdout);
        }
        if (log_) log_->AddLine(line);
    }

    bool print_;
    CliResultLog* log_;
    uint32_t sweepSlots_ = 0;
};

// A check's verdict and the rate across the target in its fill, for the terminal and the
// log. The other tests print and log what they always have: their sweep's rate is in the
// JSON and the plot.
std::vector<std::u16string> FindingLines(const CliOptions& options, const CliRunRecord& record) {
    std::vector<std::u16string> lines;
    if (options.mode != Check) return lines;
    lines = CheckVerdictLines(record.readBack, record.checkSpan, record.checkEndedByProbe);
    const std::u16string rate = RateVerdictLine(record.sweep);
    if (!rate.empty()) lines.push_back(rate);
    return lines;
}


// A seed nobody chose: different for every run, and printed so that the run can be repeated.
uint64_t FreshSeed() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec) +
           (static_cast<uint64_t>(getpid()) << 40);
}

// What one test left behind once its lines are in the log (which is not flushed yet).
struct TestRun {
    CliRunRecord record;
    // It could not even start (transfers, signals, memory): nothing ran, nothing was logged.
    std::string setupFailure;
    // It never ran (its target failed) or its engine gave out: said after its log lines.
    std::string failure;
    std::vector<std::u16string> findings;  // a check's verdict and rate lines
};

// Runs one test on the target `system` holds, printing its slot lines as they come (unless
// the run prints JSON) and adding its lines to `log`, which may be null.
TestRun RunPreparedTest(const CliOptions& options, UringTransfers& transfers, LinuxCliSystem& system,
                        CliResultLog* log) {
    TestRun run;
    // An Auto test may tune up to the largest size of the table.
    const uint32_t bufferBytes = CliBufferBytes(options);
    int error = 0;
    if (!transfers.Open(options.streamCount, options.depth, bufferBytes, options.zeros, &error)) {
        run.setupFailure = std::string("cannot set up the transfers (io_uring): ") + strerror(error);
        return run;
    }
    if (!InstallStopSignals()) {
        run.setupFailure = std::string("cannot catch SIGINT and SIGTERM: ") + strerror(errno);
        return run;
    }
    // On the heap: the run keeps a record for every lane there can be.
    const std::unique_ptr<WorkerState> state(new (std::nothrow) WorkerState{});
    if (!state) {
        run.setupFailure = "not enough memory for the test's records";
        return run;
    }

    // Where the test's lines begin: a test that never ran takes them back.
    const uint64_t startPosition = log ? log->Position() : 0;
    if (log) log->AddLine(StartLine(LogTimestamp(), options));
    CliRunRecord& record = run.record;
    ConsoleAndLog listener(!options.json, log);
    CliWorker worker(options, system, listener, record);
    const int workerResult = RunWorker(worker, transfers, *state);

    const std::u16string averageReadout = AverageReadout(record);
    // A test that never ran is no result: it leaves nothing in the log, or, if its start
    // line is out already, a stop line that says it failed. One whose engine gave out
    // keeps what it measured, under such a stop line.
    if (workerResult != 0) run.failure = "the test engine stopped without finishing the test";
    if (record.targetFailed) run.failure = TargetFailure(options.target, record.failureReason);
    run.findings = FindingLines(options, record);
    if (!log) return run;
    if (run.failure.empty()) {
        if (options.mode == Check) {
            for (const std::u16string& line : run.findings) log->AddLine(line);
            const std::u16string series = RateSeriesLine(record.sweep);
            if (!series.empty()) log->AddLine(series);
        }
        // Its average of 0 is no rate of the drive: the line before it says why.
        if (StoppedInWarmup(record)) log->AddLine(StoppedLine(record) + u"\r\n");
        log->AddLine(StopLine(LogTimestamp(), record.errorCount, averageReadout));
    } else if (!record.targetFailed || !log->TakeBack(startPosition)) {
        log->AddLine(FailedStopLine(LogTimestamp(), record.errorCount, averageReadout, Utf16FromUtf8(run.failure)));
    }
    return run;
}

// The log of a run, or null without --log; false with the message when it cannot be opened.
bool OpenLog(const CliOptions& options, std::unique_ptr<CliResultLog>* log, std::string* failure) {
    if (options.logPath.empty()) return true;
    int error = 0;
    if (!PrepareLogFile(options.logPath, &error)) {
        *failure = "cannot open the log \"" + options.logPath + "\": " + strerror(error);
        return false;
    }
    *log = std::make_unique<CliResultLog>(options.logPath);
    return true;
}

void ReportLogLoss(const CliOptions& options, const CliResultLog& log, uint32_t logError) {
    const std::string reason = logError == LogLineDropped ? "more text waited for it than memory keeps"
                                                          : strerror(static_cast<int>(logError));
    fprintf(stderr, "error: the log \"%s\" was not written completely: %s. %s\n", options.logPath.c_str(),
            reason.c_str(), log.LossText().c_str());
}

// `cell` names the suite's cell, before the message; empty for a test of its own.
void ReportFailedPasses(uint32_t errorCount, const std::string& cell = std::string()) {
    const std::string passes = errorCount == 1 ? "1 pass" : std::to_string(errorCount) + " passes";
    const std::string where = cell.empty() ? std::string() : cell + ": ";
    fprintf(stderr, "error: %s%s of the test failed; the figures count only the passes that succeeded\n",
            where.c_str(), passes.c_str());
}

int RunTest(CliOptions options) {
    if (options.random && !options.seedGiven) options.seed = FreshSeed();
    DirectTarget opened{};
    std::string failure;  // why the test cannot run, or did not
    if (!OpenCliTarget(options, &opened, &failure)) return Fail(failure);
    UringTransfers transfers;
    LinuxCliSystem linuxSystem(&opened, transfers);

    std::unique_ptr<CliResultLog> log;
    if (!OpenLog(options, &log, &failure)) return Fail(failure);
    const TestRun run = RunPreparedTest(options, transfers, linuxSystem, log.get());
    if (!run.setupFailure.empty()) return Fail(run.setupFailure);
    const CliRunRecord& record = run.record;
    uint32_t logError = 0;
    if (log) log->Flush(&logError);
    if (!run.failure.empty()) return Fail(run.failure);

    if (options.json) {
        fputs(RunJson(CliRunReport(options, record)).c_str(), stdout);
    } else {
        fputs(SummaryText(options, record).c_str(), stdout);
        for (const std::u16string& line : run.findings) fputs(ConsoleText(line).c_str(), stdout);
    }
    fflush(stdout);
    bool svgFailed = false;
    if (!options.rateSvgPath.empty()) {
        const std::string title = "velmora-cli " + options.modeWord + " " + options.target;
        FILE* svg = fopen(options.rateSvgPath.c_str(), "w");
        const std::string text = RateSvg(record.sweep, title);
        svgFailed = !svg || fwrite(text.data(), 1, text.size(), svg) != text.size();
        if (svg && fclose(svg) != 0) svgFailed = true;
        if (svgFailed) {
            fprintf(stderr, "error: the plot \"%s\" was not written: %s\n", options.rateSvgPath.c_str(),
                    strerror(errno));
        }
    }
    if (logError != 0) ReportLogLoss(options, *log, logError);
    if (record.errorCount != 0) ReportFailedPasses(record.errorCount);
    if (options.mode == WriteReadVerify && record.readBack.firstBadOffset >= 0) {
        fprintf(stderr, "error: %s", ConsoleText(VerifyFailureText(record.readBack)).c_str());
    }
    const bool badBlocks = options.mode == Check && BadBytes(record.readBack) != 0;
    // A log that lost lines is a result that was not fully kept.
    return record.errorCount != 0 || logError != 0 || badBlocks || svgFailed ? ExitTestHadErrors : ExitTestClean;
}

// An earlier suite's report to compare with, read whole; false with the message.
bool ReadEarlierReport(const std::string& path, SuiteReport* earlier, std::string* failure) {
    // Far more than any suite's reports take; a larger file is no report of ours.
    constexpr size_t MaxReportBytes = 64u << 20;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *failure = "cannot read the earlier report \"" + path + "\": " + strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= MaxReportBytes) text.append(buffer, count);
    const bool readFailed = ferror(file) != 0;
    const int readError = errno;
    fclose(file);
    if (readFailed) {
        *failure = "cannot read the earlier report \"" + path + "\": " + strerror(readError);
        return false;
    }
    if (text.size() > MaxReportBytes) {
        *failure = "the earlier report \"" + path + "\" is larger than 64 MB: no suite report of this program";
        return false;
    }
    std::string why;
    if (!ReadSuiteReport(text, earlier, &why)) {
        *failure = "the earlier report \"" + path + "\" cannot be compared with: " + why;
        return false;
    }
    return true;
}

// Runs the cells one after another through the one-test path, until the last, a failure or
// the user's stop; then prints the table (or the summary JSON) and logs it.
int RunSuite(const CliOptions& options) {
    SuiteReport earlier;
    std::string failure;
    if (!options.comparePath.empty() && !ReadEarlierReport(options.comparePath, &earlier, &failure)) return Fail(failure);
    // A suite that writes is judged as a write test is, before any cell runs: a target the
    // guard refuses gets no cell at all, not even the reads.
    if (!options.readOnly) {
        CliOptions writing = SuiteCellOptions(options, StandardSuiteCells(false)[1]);
        DirectTarget probe{};
        if (!OpenCliTarget(writing, &probe, &failure)) return Fail(failure);
        CloseDirectTarget(&probe);
    }
    std::unique_ptr<CliResultLog> log;
    if (!OpenLog(options, &log, &failure)) return Fail(failure);

    SuiteReport report = StartSuiteReport("velmora-cli", options.target, options.readOnly);
    report.startedAt = Utf8FromUtf16(LogTimestamp());
    report.drive = LinuxDriveIdentity(options.target);
    report.seconds = options.seconds;
    report.warmupSeconds = options.warmupSeconds;
    for (size_t i = 0; i < report.cells.size(); ++i) {
        if (StopSignalled()) break;  // a stop between two cells ends the suite too
        const SuiteCell cell = report.cells[i].cell;
        CliOptions cellOptions = SuiteCellOptions(options, cell);
        if (cellOptions.random) cellOptions.seed = FreshSeed();
        if (!options.json) {
            printf("%s\n", SuiteCellLine(i, report.cells.size(), cell).c_str());
            fflush(stdout);
        }
        DirectTarget opened{};
        TestRun run;
        if (OpenCliTarget(cellOptions, &opened, &failure)) {
            UringTransfers transfers;
            LinuxCliSystem linuxSystem(&opened, transfers);
            run = RunPreparedTest(cellOptions, transfers, linuxSystem, log.get());
            failure = !run.setupFailure.empty() ? run.setupFailure : run.failure;
        }
        if (!failure.empty()) {
            fprintf(stderr, "error: %s: %s\n", cell.name.c_str(), failure.c_str());
            report.cells[i].failed = true;
            report.cells[i].errors = run.record.errorCount;
            break;
        }
        const RunReport cellReport = SuiteCellRunReport(cellOptions, cell, run.record);
        report.cells[i] = SuiteCellResultFromRun(cell, cellReport);
        if (options.json) {
            fputs(RunJson(cellReport).c_str(), stdout);
            fflush(stdout);
        }
        if (run.record.errorCount != 0) ReportFailedPasses(run.record.errorCount, cell.name);
        if (run.record.stoppedByUser) break;
    }

    const std::vector<std::u16string> table = SuiteTableLines(report, options.comparePath.empty() ? nullptr : &earlier);
    if (options.json) {
        fputs(SuiteSummaryJson(report).c_str(), stdout);
    } else {
        for (const std::u16string& line : table) fputs(ConsoleText(line).c_str(), stdout);
    }
    fflush(stdout);
    uint32_t logError = 0;
    if (log) {
        for (const std::u16string& line : table) log->AddLine(line + u"\r\n");
        log->Flush(&logError);
        if (logError != 0) ReportLogLoss(options, *log, logError);
    }
    const int code = SuiteExitCode(report);
    // A log that lost lines is a result that was not fully kept.
    return code == ExitTestClean && logError != 0 ? ExitTestHadErrors : code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParse parse = ParseCliOptions(arguments);
    switch (parse.outcome) {
        case CliParseOutcome::Help:
            printf("%s\n", CliUsageLine);
            return ExitTestClean;
        case CliParseOutcome::Error:
            fprintf(stderr, "velmora-cli: %s\n%s\n", parse.error.c_str(), CliUsageLine);
            return ExitUsage;
        case CliParseOutcome::Run:
            break;
    }
    return parse.options.suite ? RunSuite(parse.options) : RunTest(parse.options);
}

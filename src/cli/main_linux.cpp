// velmora-cli: runs one test of the engine on a file or block device with direct I/O and
// prints its results as the program's unattended run and result log do.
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
#include "cli/target_opening_linux.h"
#include "cli/uring_transfers.h"
#include "core/exit_codes.h"
#include "core/utf8.h"
#include "engine/worker_loop.h"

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

int RunTest(CliOptions options) {
    if (options.random && !options.seedGiven) options.seed = FreshSeed();
    DirectTarget opened{};
    std::string failure;  // why the test cannot run, or did not
    if (!OpenCliTarget(options, &opened, &failure)) return Fail(failure);
    UringTransfers transfers;
    LinuxCliSystem linuxSystem(&opened, transfers);

    std::unique_ptr<CliResultLog> log;
    if (!options.logPath.empty()) {
        int error = 0;
        if (!PrepareLogFile(options.logPath, &error)) {
            return Fail("cannot open the log \"" + options.logPath + "\": " + strerror(error));
        }
        log = std::make_unique<CliResultLog>(options.logPath);
    }

    // An Auto test may tune up to the largest size of the table.
    const uint32_t bufferBytes = CliBufferBytes(options);
    int error = 0;
    if (!transfers.Open(options.streamCount, options.depth, bufferBytes, options.zeros, &error)) {
        return Fail(std::string("cannot set up the transfers (io_uring): ") + strerror(error));
    }
    if (!InstallStopSignals()) return Fail(std::string("cannot catch SIGINT and SIGTERM: ") + strerror(errno));
    // On the heap: the run keeps a record for every lane there can be.
    const std::unique_ptr<WorkerState> state(new (std::nothrow) WorkerState{});
    if (!state) return Fail("not enough memory for the test's records");

    // Where the test's lines begin: a test that never ran takes them back.
    const uint64_t startPosition = log ? log->Position() : 0;
    if (log) log->AddLine(StartLine(LogTimestamp(), options));
    CliRunRecord record;
    ConsoleAndLog listener(!options.json, log.get());
    CliWorker worker(options, linuxSystem, listener, record);
    const int workerResult = RunWorker(worker, transfers, *state);

    const std::u16string averageReadout = AverageReadout(record);
    // A test that never ran is no result: it leaves nothing in the log, or, if its start
    // line is out already, a stop line that says it failed. One whose engine gave out
    // keeps what it measured, under such a stop line.
    failure.clear();
    if (workerResult != 0) failure = "the test engine stopped without finishing the test";
    if (record.targetFailed) failure = TargetFailure(options.target, record.failureReason);
    const std::vector<std::u16string> findings = FindingLines(options, record);
    uint32_t logError = 0;
    if (log) {
        if (failure.empty()) {
            if (options.mode == Check) {
                for (const std::u16string& line : findings) log->AddLine(line);
                const std::u16string series = RateSeriesLine(record.sweep);
                if (!series.empty()) log->AddLine(series);
            }
            // Its average of 0 is no rate of the drive: the line before it says why.
            if (StoppedInWarmup(record)) log->AddLine(StoppedLine(record) + u"\r\n");
            log->AddLine(StopLine(LogTimestamp(), record.errorCount, averageReadout));
        } else if (!record.targetFailed || !log->TakeBack(startPosition)) {
            log->AddLine(FailedStopLine(LogTimestamp(), record.errorCount, averageReadout, Utf16FromUtf8(failure)));
        }
        log->Flush(&logError);
    }
    if (!failure.empty()) return Fail(failure);

    if (options.json) {
        fputs(RunJson(CliRunReport(options, record)).c_str(), stdout);
    } else {
        fputs(SummaryText(options, record).c_str(), stdout);
        for (const std::u16string& line : findings) fputs(ConsoleText(line).c_str(), stdout);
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
    if (logError != 0) {
        const std::string reason = logError == LogLineDropped ? "more text waited for it than memory keeps"
                                                              : strerror(static_cast<int>(logError));
        fprintf(stderr, "error: the log \"%s\" was not written completely: %s. %s\n", options.logPath.c_str(),
                reason.c_str(), log->LossText().c_str());
    }
    if (record.errorCount != 0) {
        const std::string passes = record.errorCount == 1 ? "1 pass" : std::to_string(record.errorCount) + " passes";
        fprintf(stderr, "error: %s of the test failed; the figures count only the passes that succeeded\n",
                passes.c_str());
    }
    if (options.mode == WriteReadVerify && record.readBack.firstBadOffset >= 0) {
        fprintf(stderr, "error: %s", ConsoleText(VerifyFailureText(record.readBack)).c_str());
    }
    const bool badBlocks = options.mode == Check && BadBytes(record.readBack) != 0;
    // A log that lost lines is a result that was not fully kept.
    return record.errorCount != 0 || logError != 0 || badBlocks || svgFailed ? ExitTestHadErrors : ExitTestClean;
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
    return RunTest(parse.options);
}

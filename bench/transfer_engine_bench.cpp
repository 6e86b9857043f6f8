// What the transfer engine costs: its passes and slots against a minimal loop that issues
// the same requests the same way (n overlapped requests, then wait for all), on the same
// page-cached file in the same run; what the verify costs inside a write+read+verify
// pass (the engine against itself in write+read); and random access, 4 KB requests at
// block-aligned offsets drawn from the whole file, against a minimal loop that draws its
// own the same way.
// Under Wine the figures are page-cache figures: only the ratios within one run mean
// something.
//
//   transfer_engine_bench.exe [seconds per measurement, default 1] [rounds, default 6]
//                             [only this block size in KB: 64, 1024 or 16384; 4 for the
//                              random cells alone]
//
// Method, and why:
// - A freshly written file measures 15-28 % slow the first time it is read, whoever reads
//   it: the whole file is read once before anything is measured, and in every cell each
//   side is measured once and discarded before the counted rounds.
// - Three sides per cell (engine, loop, loop again; or in the verify cells, the engine in
//   write+read+verify, write+read, write+read again) are measured one after the other in
//   each round, the order changing from round to round through all six orders: in six
//   rounds each side takes each place twice and goes before each other side three times,
//   so drift and the cost of going first or last fall on all sides alike.
// - Each side's best round is reported, and the ratio of two sides in every round (both
//   measured within seconds of each other), as median and min - max. The third side
//   repeats the reference: its ratio to the reference is the noise of the machine at that
//   moment, against which the other ratio is read.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/startup_win.h"
#include "app/worker_platform_win.h"
#include "bench_timing_win.h"
#include "core/random_offsets.h"
#include "engine/stream_transfers_win.h"
#include "engine/target_access_win.h"
#include "engine/worker_loop.h"
#include "state/app_state_win.h"
#include "state/streams_win.h"

namespace {

constexpr int64_t FileSize = int64_t{512} << 20;  // two spans of 16 streams x 16 MB
constexpr int SideCount = 3;
// Every order of three sides: the first three rotate, the last three reverse them.
constexpr int RoundOrders[6][SideCount] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};

// Both sides of a random cell draw from the same sequence.
constexpr uint64_t RandomSeed = 20261214;
constexpr uint32_t RandomBlockSize = 4096;

double Seconds() { return NowMs() / 1000.0; }

struct Settings {
    double seconds = 1.0;
    int rounds = 6;
    uint32_t onlyBlockSize = 0;  // 0: every block size
};

bool ReadSettings(int argc, char** argv, Settings* settings) {
    if (argc > 4) return false;
    if (argc > 1) settings->seconds = atof(argv[1]);
    if (argc > 2) settings->rounds = atoi(argv[2]);
    if (argc > 3) settings->onlyBlockSize = static_cast<uint32_t>(atoi(argv[3])) * 1024u;
    const uint32_t block = settings->onlyBlockSize;
    return settings->seconds >= 0.5 && settings->seconds <= 60 && settings->rounds >= 2 && settings->rounds <= 60 &&
           (block == 0 || block == RandomBlockSize || block == 65536 || block == (1u << 20) || block == (16u << 20));
}

// The program's own buffers for every stream, the write buffers holding the pattern a
// test writes, every page committed and touched before anything is timed.
bool SetUpBenchStreams() {
    appState.streamCount = MaxStreams;
    if (!AllocateStreams()) return false;
    FillWriteBuffers(false);
    for (IoSlot& slot : appState.slots) memset(slot.readBuffer, 0, IoBufferSize);
    return true;
}

// The file in the temporary folder, deleted however the run ends.
struct BenchFile {
    BenchFile() = default;
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    ~BenchFile() {
        if (created) DeleteFileW(appState.targetPath);
    }
    bool created = false;
};

bool CreateBenchFile(BenchFile& file) {
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) return false;
    const size_t capacity = sizeof appState.targetPath / sizeof appState.targetPath[0];
    const int made = _snwprintf(appState.targetPath, capacity - 1, L"%lsvelmora-bench.bin", folder);
    if (made < 0) return false;
    appState.targetPath[capacity - 1] = L'\0';

    HANDLE handle =
        CreateFileW(appState.targetPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.created = true;
    bool ok = true;
    for (int64_t written = 0; ok && written < FileSize; written += IoBufferSize) {
        DWORD done = 0;
        ok = WriteFile(handle, appState.slots[0].writeBuffer, IoBufferSize, &done, nullptr) && done == IoBufferSize;
    }
    CloseHandle(handle);
    return ok;
}

// Reads the whole file once: the first read of a freshly written file is the slow one.
// Returns its rate in bytes per second, 0 when the read failed.
double ReadWholeFile() {
    HANDLE handle = CreateFileW(appState.targetPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const double started = Seconds();
    int64_t total = 0;
    DWORD done = 0;
    while (ReadFile(handle, appState.slots[0].readBuffer, IoBufferSize, &done, nullptr) && done > 0) total += done;
    const double elapsed = Seconds() - started;
    CloseHandle(handle);
    return total == FileSize ? static_cast<double>(total) / elapsed : 0;
}

// The program's worker platform, with the window replaced by a counter.
class BenchPlatform final : public WorkerPlatform {
public:
    void PostRateSample(const RateSample& sample) override { kilobytes += sample.kilobytes; }
    void PostBlockSizeChanged(uint32_t) override {}
    void PostTargetOpenFailed(uint32_t) override {}
    void PostTestFinished() override {}
    uint64_t kilobytes = 0;
};

struct Geometry {
    uint32_t blockSize;
    uint32_t streams;
    bool random = false;
};


// Bytes per second of the engine: whole slots of passes, as the worker runs them.
double EngineRate(TestMode mode, const Geometry& geometry, double seconds) {
    BenchPlatform platform;
    StreamTransfers transfers{appState.slots};
    appState.streamCount = geometry.streams;
    const TargetOpening target = platform.OpenTarget(mode, geometry.streams);
    if (!target.opened) return 0;
    WorkerState state{};
    state.run.mode = mode;
    state.run.streamCount = geometry.streams;
    state.run.blockSize = geometry.blockSize;
    state.run.tuned = false;
    state.run.targetSize = target.targetSize;
    state.run.sectorSize = target.sectorSize;
    state.run.random = geometry.random;
    if (geometry.random) state.run.offsets = StartRandomOffsets(RandomSeed, 0, target.targetSize, geometry.blockSize);
    const int slots = std::max(1, static_cast<int>(seconds * 1000 / SampleIntervalMs));
    const double started = Seconds();
    state.run.deadline = platform.Now() + SampleIntervalMs;
    for (int i = 0; i < slots; ++i) RunSlot(platform, transfers, state);
    const double elapsed = Seconds() - started;
    const uint32_t errors = state.run.errorCount;
    platform.CloseTarget();
    if (errors != 0) {
        fprintf(stderr, "engine: %u errors\n", errors);
        return 0;
    }
    return static_cast<double>(platform.kilobytes) * 1024.0 / elapsed;
}

// One phase of the minimal loop: n overlapped requests, then wait for all of them. Stream
// i goes to offsets[i] when given, else to the i-th block after `offset`.
bool MinimalPhase(uint32_t streams, bool read, int64_t offset, uint32_t blockSize, uint64_t* bytes,
                  const int64_t* offsets = nullptr) {
    HANDLE events[MaxStreams];
    uint32_t pending = 0;
    bool ok = true;
    for (uint32_t i = 0; i < streams; ++i) {
        IoSlot& slot = appState.slots[i];
        const uint64_t at = offsets ? static_cast<uint64_t>(offsets[i])
                                    : static_cast<uint64_t>(offset) + static_cast<uint64_t>(i) * blockSize;
        slot.overlapped.Internal = slot.overlapped.InternalHigh = 0;
        slot.overlapped.Offset = static_cast<DWORD>(at);
        slot.overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
        slot.overlapped.hEvent = slot.event;
        const BOOL done = read ? ReadFile(slot.handle, slot.readBuffer, blockSize, nullptr, &slot.overlapped)
                               : WriteFile(slot.handle, slot.writeBuffer, blockSize, nullptr, &slot.overlapped);
        if (!done) {
            if (GetLastError() == ERROR_IO_PENDING) {
                events[pending++] = slot.event;
            } else {
                ok = false;
            }
        }
    }
    if (pending > 0 && WaitForMultipleObjects(pending, events, TRUE, INFINITE) >= WAIT_OBJECT_0 + pending) ok = false;
    for (uint32_t i = 0; ok && i < streams; ++i) {
        DWORD moved = 0;
        ok = GetOverlappedResult(appState.slots[i].handle, &appState.slots[i].overlapped, &moved, FALSE) != FALSE;
        *bytes += moved;
    }
    return ok;
}

void CloseLoopHandles(uint32_t streams) {
    for (uint32_t i = streams; i-- > 0;) {
        if (appState.slots[i].handle != INVALID_HANDLE_VALUE) CloseHandle(appState.slots[i].handle);
        appState.slots[i].handle = INVALID_HANDLE_VALUE;
    }
}

// Bytes per second (written, or read for a read test) of the minimal loop, which knows
// nothing of plans, slots or samples: the same offsets in the same order, each request's
// byte count taken after the wait, and for write+read+verify the read-backs compared.
double MinimalRate(TestMode mode, const Geometry& geometry, double seconds) {
    const DWORD access = mode == Read ? GENERIC_READ : mode == Write ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    HANDLE target = OpenWithRetry(appState.targetPath, access, TargetShareMode, OPEN_EXISTING,
                                  TargetOpenFlags | FILE_FLAG_OVERLAPPED, 0);
    if (target == INVALID_HANDLE_VALUE) return 0;
    appState.slots[0].handle = target;
    for (uint32_t i = 1; i < geometry.streams; ++i) {
        if (!DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &appState.slots[i].handle, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            appState.slots[i].handle = INVALID_HANDLE_VALUE;
            CloseLoopHandles(i);
            return 0;
        }
    }
    const uint32_t span = geometry.blockSize * geometry.streams;
    const bool readBack = mode == WriteRead || mode == WriteReadVerify;
    RandomOffsets drawn = StartRandomOffsets(RandomSeed, 0, FileSize, geometry.blockSize);
    int64_t randomOffsets[MaxStreams];
    uint64_t bytes = 0;
    int64_t offset = 0;
    uint32_t errors = 0;
    const double started = Seconds();
    double elapsed = 0;
    do {
        uint64_t moved = 0;
        uint64_t readBackBytes = 0;
        // Blocks drawn twice in one phase are left so: the engine draws again, which costs
        // it the draw, not a request.
        for (uint32_t i = 0; geometry.random && i < geometry.streams; ++i) randomOffsets[i] = NextRandomOffset(drawn);
        const int64_t* at = geometry.random ? randomOffsets : nullptr;
        bool ok = MinimalPhase(geometry.streams, mode == Read, offset, geometry.blockSize, &moved, at);
        if (ok && readBack) {
            ok = MinimalPhase(geometry.streams, true, offset, geometry.blockSize, &readBackBytes, at);
            for (uint32_t i = 0; ok && mode == WriteReadVerify && i < geometry.streams; ++i) {
                ok = memcmp(appState.slots[i].readBuffer, appState.slots[i].writeBuffer, geometry.blockSize) == 0;
            }
        }
        if (ok) {
            bytes += moved;
        } else {
            ++errors;
        }
        offset += span;
        if (offset >= FileSize) offset = 0;
        elapsed = Seconds() - started;
    } while (elapsed < seconds);
    CloseLoopHandles(geometry.streams);
    if (errors != 0) {
        fprintf(stderr, "minimal loop: %u errors\n", errors);
        return 0;
    }
    return static_cast<double>(bytes) / elapsed;
}

// What one side of a comparison runs.
struct Side {
    bool engine;  // else the minimal loop
    TestMode mode;
};

double Measure(const Side& side, const Geometry& geometry, double seconds) {
    return side.engine ? EngineRate(side.mode, geometry, seconds) : MinimalRate(side.mode, geometry, seconds);
}

// Side 0 is the one being judged, side 1 the reference, side 2 the reference again.
struct Comparison {
    Side sides[SideCount];
};

struct CellResult {
    std::vector<double> rates[SideCount];  // bytes per second, one per counted round
    double firstRates[SideCount];          // the discarded first measurement of each side
    bool failed = false;                   // a measurement failed: no figure of this cell counts
};

CellResult MeasureCell(const Comparison& comparison, const Geometry& geometry, const Settings& settings) {
    CellResult result{};
    // The discarded round: each side once, in the first round's order.
    for (int side : RoundOrders[0]) {
        result.firstRates[side] = Measure(comparison.sides[side], geometry, settings.seconds);
        if (result.firstRates[side] <= 0) result.failed = true;
    }
    for (int round = 0; round < settings.rounds; ++round) {
        for (int side : RoundOrders[round % 6]) {
            const double rate = Measure(comparison.sides[side], geometry, settings.seconds);
            if (rate <= 0) result.failed = true;
            result.rates[side].push_back(rate);
        }
    }
    return result;
}

double Best(const std::vector<double>& rates) { return *std::max_element(rates.begin(), rates.end()); }

// The ratio of two sides within each round.
std::vector<double> RoundRatios(const CellResult& result, int numerator, int denominator) {
    std::vector<double> ratios;
    for (size_t i = 0; i < result.rates[numerator].size(); ++i) {
        ratios.push_back(result.rates[numerator][i] / result.rates[denominator][i]);
    }
    return ratios;
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(const std::vector<double>& values) {
    return {Quantile(values, 0.5), Quantile(values, 0), Quantile(values, 1)};
}

const char* ModeName(TestMode mode) {
    switch (mode) {
        case Read: return "read";
        case Write: return "write";
        case WriteRead: return "write+read";
        default: return "write+read+verify";
    }
}

const char* BlockName(uint32_t blockSize) {
    return blockSize == 65536 ? "64 KB" : blockSize == (1u << 20) ? "1 MB" : "16 MB";
}

// Each discarded first measurement against its side's best: how much the warm-up took away.
void NoteFirstRates(const CellResult& result, std::vector<double>* fractions) {
    for (int side = 0; side < SideCount; ++side) fractions->push_back(result.firstRates[side] / Best(result.rates[side]));
}

struct JudgedRatio {
    double bestOverBest;
    double roundMedian;
    double noiseBestOverBest;  // the reference against itself
};

// The figures of one cell after its name: each side's best, and the judged side and the
// repeated reference each against the reference, best against best and over the rounds.
JudgedRatio PrintFigures(const CellResult& result) {
    const double judged = Best(result.rates[0]);
    const double reference = Best(result.rates[1]);
    const double referenceAgain = Best(result.rates[2]);
    const Spread ratio = SpreadOf(RoundRatios(result, 0, 1));
    const Spread noise = SpreadOf(RoundRatios(result, 2, 1));
    printf(" %.0f | %.0f | %.3f | %.3f (%.3f – %.3f) | %.3f | %.3f (%.3f – %.3f) |\n", judged / 1e6, reference / 1e6,
           judged / reference, ratio.median, ratio.low, ratio.high, referenceAgain / reference, noise.median, noise.low,
           noise.high);
    fflush(stdout);
    return {judged / reference, ratio.median, referenceAgain / reference};
}

// Measures one cell and prints its row, `label` being its first columns; false when a
// measurement failed (the row says so).
bool MeasureAndPrintCell(const Comparison& comparison, const Geometry& geometry, const Settings& settings,
                         const char* label, std::vector<double>* firstFractions, JudgedRatio* ratio) {
    const CellResult result = MeasureCell(comparison, geometry, settings);
    if (result.failed) {
        printf("| %s | failed (see the errors) | | | | | |\n", label);
        fflush(stdout);
        return false;
    }
    NoteFirstRates(result, firstFractions);
    printf("| %s |", label);
    *ratio = PrintFigures(result);
    return true;
}

void PrintStamp(const char* what) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    printf("%s %04u-%02u-%02u %02u:%02u:%02u\n", what, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
           now.wSecond);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ReadSettings(argc, argv, &settings)) {
        fprintf(stderr,
                "usage: transfer_engine_bench.exe [seconds per measurement, 0.5 to 60, default 1]\n"
                "                                 [rounds, 2 to 60, default 6] [only this block size in KB: 64, 1024 "
                "or 16384; 4: the random cells alone]\n");
        return 2;
    }
    if (!SetUpBenchStreams()) {
        fprintf(stderr, "cannot set up the streams\n");
        return 1;
    }
    BenchFile file;
    if (!CreateBenchFile(file)) {
        fprintf(stderr, "cannot create the bench file in the temporary folder\n");
        return 1;
    }
    PrintStamp("started");
    printf("%.2f s per measurement, %d counted rounds per cell after one discarded, sides in rotating order\n",
           settings.seconds, settings.rounds);
    // Untimed as far as the tables go; printed to show what a cold first read costs.
    const double cold = ReadWholeFile();
    const double warm = ReadWholeFile();
    if (cold <= 0 || warm <= 0) {
        fprintf(stderr, "cannot read the bench file back\n");
        return 1;
    }
    printf("whole file read once to warm it: %.0f MB/s; read again: %.0f MB/s\n\n", cold / 1e6, warm / 1e6);

    const uint32_t blockSizes[] = {65536u, 1u << 20, 16u << 20};
    const uint32_t streamCounts[] = {1u, 4u, 16u};
    std::vector<double> firstFractions;
    bool anyFailed = false;
    std::string shortCells;  // the cells where the engine falls short, if any

    printf("| test | block | streams | engine MB/s (best) | loop MB/s (best) | engine / loop (best / best) "
           "| engine / loop per round: median (min – max) | loop / loop again (best / best) "
           "| loop / loop again per round: median (min – max) |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (TestMode mode : {Read, Write, WriteReadVerify}) {
        const Comparison comparison{{{true, mode}, {false, mode}, {false, mode}}};
        for (uint32_t blockSize : blockSizes) {
            if (settings.onlyBlockSize != 0 && blockSize != settings.onlyBlockSize) continue;
            for (uint32_t streams : streamCounts) {
                char label[64];
                snprintf(label, sizeof label, "%s | %s | %u", ModeName(mode), BlockName(blockSize), streams);
                JudgedRatio ratio{};
                if (!MeasureAndPrintCell(comparison, {blockSize, streams}, settings, label, &firstFractions, &ratio)) {
                    anyFailed = true;
                    continue;
                }
                // One lucky round of either side moves best against best; a real cost of the
                // engine would lower the median of the rounds as well.
                if (ratio.bestOverBest < 0.95 && ratio.roundMedian < 0.95) {
                    char cell[96];
                    snprintf(cell, sizeof cell, " [%s %s x %u, where loop / loop again was %.3f]", ModeName(mode),
                             BlockName(blockSize), streams, ratio.noiseBestOverBest);
                    shortCells += cell;
                }
            }
        }
    }

    // The verify is a memcmp of each read-back against its write buffer once the read has
    // completed; what it costs is its share of a pass, so the engine is measured against
    // itself with and without it.
    printf("\n| block | streams | write+read+verify MB/s (best) | write+read MB/s (best) | wrv / wr (best / best) "
           "| wrv / wr per round: median (min – max) | wr / wr again (best / best) "
           "| wr / wr again per round: median (min – max) |\n");
    printf("|---|---|---|---|---|---|---|---|\n");
    const Comparison verifyCost{{{true, WriteReadVerify}, {true, WriteRead}, {true, WriteRead}}};
    for (uint32_t blockSize : blockSizes) {
        if (settings.onlyBlockSize != 0 && blockSize != settings.onlyBlockSize) continue;
        for (uint32_t streams : streamCounts) {
            char label[64];
            snprintf(label, sizeof label, "%s | %u", BlockName(blockSize), streams);
            JudgedRatio ratio{};
            if (!MeasureAndPrintCell(verifyCost, {blockSize, streams}, settings, label, &firstFractions, &ratio)) {
                anyFailed = true;
            }
        }
    }

    // Random access, 4 KB: requests per second are the bytes per second over 4,096.
    if (settings.onlyBlockSize == 0 || settings.onlyBlockSize == RandomBlockSize) {
        printf("\n| random | block | streams | engine MB/s (best) | loop MB/s (best) | engine / loop (best / best) "
               "| engine / loop per round: median (min – max) | loop / loop again (best / best) "
               "| loop / loop again per round: median (min – max) |\n");
        printf("|---|---|---|---|---|---|---|---|---|\n");
        for (TestMode mode : {Read, Write}) {
            const Comparison comparison{{{true, mode}, {false, mode}, {false, mode}}};
            for (uint32_t streams : streamCounts) {
                char label[64];
                snprintf(label, sizeof label, "%s | 4 KB | %u", ModeName(mode), streams);
                JudgedRatio ratio{};
                if (!MeasureAndPrintCell(comparison, {RandomBlockSize, streams, true}, settings, label, &firstFractions,
                                         &ratio)) {
                    anyFailed = true;
                }
            }
        }
    }

    const Spread first = SpreadOf(firstFractions);
    printf("\ndiscarded first measurement of each side, against that side's best: median %.3f (%.3f – %.3f)\n",
           first.median, first.low, first.high);
    printf("cells where engine / loop is below 0.95 both best against best and in the median of the rounds:%s%s\n",
           shortCells.empty() ? " none" : shortCells.c_str(), anyFailed ? "; some cells failed" : "");
    PrintStamp("ended");
    return anyFailed ? 1 : 0;
}

// What the transfer engine costs: its passes and slots against a minimal loop that issues
// the same requests the same way (n overlapped requests, then wait for all), on the same
// page-cached file in the same run, and its verify against a plain memcmp.
// Under Wine the figures are page-cache figures: only the ratios mean something.
// Usage: transfer_engine_bench.exe [seconds per measurement, default 1] [only this block size in KB]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/app_state_win.h"
#include "app/startup_win.h"
#include "engine/stream_transfers_win.h"
#include "engine/target_access_win.h"
#include "engine/test_loop.h"
#include "engine/worker_operations_win.h"

namespace {

constexpr int64_t FileSize = int64_t{512} << 20;  // two spans of 16 streams x 16 MB
constexpr int Repeats = 5;

double Seconds() {
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Every stream, with its pages committed before anything is timed.
bool SetUpBenchStreams() {
    appState.streamCount = MaxStreams;
    if (!SetUpStreams()) return false;
    for (IoSlot& slot : appState.slots) memset(slot.readBuffer, 0, IoBufferSize);
    return true;
}

bool CreateBenchFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (int64_t written = 0; ok && written < FileSize; written += IoBufferSize) {
        DWORD done = 0;
        ok = WriteFile(file, appState.slots[0].writeBuffer, IoBufferSize, &done, nullptr) && done == IoBufferSize;
    }
    CloseHandle(file);
    return ok;
}

// The program's worker platform, with the window replaced by a counter.
class BenchPlatform final : public WorkerPlatform {
public:
    void PostRateSample(const RateSample& sample) override { kilobytes += sample.kilobytes; }
    void PostBlockSizeChanged(uint32_t) override {}
    void PostTargetOpenFailed(uint32_t) override {}
    uint64_t kilobytes = 0;
};

struct Cell {
    TestMode mode;
    uint32_t blockSize;
    uint32_t streams;
};

// Bytes per second of the engine: whole slots of passes, as the worker runs them.
double EngineRate(const Cell& cell, double seconds) {
    BenchPlatform platform;
    StreamTransfers transfers;
    appState.streamCount = cell.streams;
    const TargetOpening target = platform.OpenTarget(cell.mode, cell.streams);
    if (!target.opened) return 0;
    WorkerState state{};
    state.run.mode = cell.mode;
    state.run.streamCount = cell.streams;
    state.run.blockSize = cell.blockSize;
    state.run.tuned = false;
    state.run.targetSize = target.targetSize;
    state.run.sectorSize = target.sectorSize;
    const int slots = std::max(1, static_cast<int>(seconds * 1000 / SampleIntervalMs));
    const double started = Seconds();
    state.run.deadline = platform.Now() + SampleIntervalMs;
    for (int i = 0; i < slots; ++i) RunSlot(platform, transfers, state);
    const double elapsed = Seconds() - started;
    const uint32_t errors = state.run.errorCount;
    platform.CloseTarget();
    if (errors != 0) fprintf(stderr, "engine: %u errors\n", errors);
    return static_cast<double>(platform.kilobytes) * 1024.0 / elapsed;
}

// One phase of the minimal loop: n overlapped requests, then wait for all of them.
bool MinimalPhase(uint32_t streams, bool read, int64_t offset, uint32_t blockSize, uint64_t* bytes) {
    HANDLE events[MaxStreams];
    uint32_t pending = 0;
    bool ok = true;
    for (uint32_t i = 0; i < streams; ++i) {
        IoSlot& slot = appState.slots[i];
        const uint64_t at = static_cast<uint64_t>(offset) + static_cast<uint64_t>(i) * blockSize;
        slot.overlapped.Internal = slot.overlapped.InternalHigh = 0;
        slot.overlapped.Offset = static_cast<DWORD>(at);
        slot.overlapped.OffsetHigh = static_cast<DWORD>(at >> 32);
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

double MinimalRate(const Cell& cell, double seconds) {
    const DWORD access = cell.mode == Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE target = OpenWithRetry(appState.targetPath, access, TargetShareMode, OPEN_EXISTING,
                                  TargetOpenFlags | FILE_FLAG_OVERLAPPED, 0);
    if (target == INVALID_HANDLE_VALUE) return 0;
    appState.slots[0].handle = target;
    for (uint32_t i = 1; i < cell.streams; ++i) {
        DuplicateHandle(GetCurrentProcess(), target, GetCurrentProcess(), &appState.slots[i].handle, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    const uint32_t span = cell.blockSize * cell.streams;
    uint64_t bytes = 0;
    int64_t offset = 0;
    uint32_t errors = 0;
    const double started = Seconds();
    double elapsed = 0;
    do {
        uint64_t written = 0;
        uint64_t readBack = 0;
        bool ok = MinimalPhase(cell.streams, cell.mode == Read, offset, cell.blockSize, &written);
        if (ok && cell.mode == WriteReadVerify) {
            ok = MinimalPhase(cell.streams, true, offset, cell.blockSize, &readBack);
            for (uint32_t i = 0; ok && i < cell.streams; ++i) {
                ok = memcmp(appState.slots[i].readBuffer, appState.slots[i].writeBuffer, cell.blockSize) == 0;
            }
        }
        if (ok) {
            bytes += written;
        } else {
            ++errors;
        }
        offset += span;
        if (offset >= FileSize) offset = 0;
        elapsed = Seconds() - started;
    } while (elapsed < seconds);
    for (uint32_t i = cell.streams; i-- > 0;) {
        CloseHandle(appState.slots[i].handle);
        appState.slots[i].handle = INVALID_HANDLE_VALUE;
    }
    if (errors != 0) fprintf(stderr, "minimal loop: %u errors\n", errors);
    return static_cast<double>(bytes) / elapsed;
}

volatile int compareSink;

// Bytes per second of one round of compares of equal 16 MiB buffers (the whole length is
// always compared).
template <typename Compare>
double CompareRate(Compare compare, int rounds) {
    const uint8_t* a = appState.slots[0].writeBuffer;
    const uint8_t* b = appState.slots[1].writeBuffer;
    const double started = Seconds();
    for (int i = 0; i < rounds; ++i) compareSink = compare(a, b, IoBufferSize);
    return static_cast<double>(IoBufferSize) * rounds / (Seconds() - started);
}

int VerifyCompare(const uint8_t* a, const uint8_t* b, uint32_t n) { return ReadBackMatches(a, b, n) ? 1 : 0; }
int PlainCompare(const uint8_t* a, const uint8_t* b, uint32_t n) { return memcmp(a, b, n) == 0 ? 1 : 0; }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    const uint32_t onlyBlockSize = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) * 1024u : 0;
    if (!SetUpBenchStreams()) {
        fprintf(stderr, "cannot set up the streams\n");
        return 1;
    }
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    _snwprintf(appState.targetPath, 63, L"%lsvelmora-bench.bin", folder);
    if (!CreateBenchFile(appState.targetPath)) {
        fprintf(stderr, "cannot create the bench file\n");
        return 1;
    }

    // The last column measures the minimal loop against itself: the noise of this machine
    // at that moment, against which the engine's ratio is to be read.
    printf("| test | block | streams | engine MB/s | minimal loop MB/s | engine / loop | loop / loop again |\n");
    printf("|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (TestMode mode : {Read, WriteReadVerify}) {
        for (uint32_t blockSize : {65536u, 1u << 20, 16u << 20}) {
            if (onlyBlockSize != 0 && blockSize != onlyBlockSize) continue;
            for (uint32_t streams : {1u, 4u, 16u}) {
                const Cell cell{mode, blockSize, streams};
                // Alternated, best of each: the machine's drift hits both alike.
                double engine = 0, loop = 0, loopAgain = 0;
                for (int r = 0; r < Repeats; ++r) {
                    engine = std::max(engine, EngineRate(cell, seconds));
                    loop = std::max(loop, MinimalRate(cell, seconds));
                    loopAgain = std::max(loopAgain, MinimalRate(cell, seconds));
                }
                const double ratio = loop > 0 ? engine / loop : 0;
                if (ratio < 0.95) allMet = false;
                printf("| %s | %s | %u | %.0f | %.0f | %.3f | %.3f |\n", mode == Read ? "read" : "write+read+verify",
                       blockSize == 65536 ? "64 KB" : blockSize == (1u << 20) ? "1 MB" : "16 MB", streams,
                       engine / 1e6, loop / 1e6, ratio, loop > 0 ? loopAgain / loop : 0);
                fflush(stdout);
            }
        }
    }

    // Alternated, best of each.
    double verify = 0, plain = 0;
    for (int r = 0; r < 3 * Repeats; ++r) {
        verify = std::max(verify, CompareRate(VerifyCompare, 32));
        plain = std::max(plain, CompareRate(PlainCompare, 32));
    }
    printf("\n| compare of 16 MiB | MB/s |\n|---|---|\n| verify | %.0f |\n| memcmp | %.0f |\n", verify / 1e6,
           plain / 1e6);
    printf("\nverify / memcmp: %.3f\n", verify / plain);
    printf("engine >= 0.95 x minimal loop in every cell: %s\n", allMet ? "yes" : "no");

    DeleteFileW(appState.targetPath);
    return 0;
}

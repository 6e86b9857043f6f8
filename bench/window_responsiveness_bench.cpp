// Benchmark, not a test: how quickly the main window answers while a 16-stream test with
// 16 MB blocks runs. Built and run by hand (see docs/performance.md, "Window
// responsiveness during a test").
//
//   window_responsiveness_bench.exe [seconds] [rounds] [--exe PATH]
//
// Makes a 512 MiB file in the temporary folder and reads it once (page-cached), then for
// each round runs velmora.exe (beside this program, or --exe) unattended on it, a read
// test and a write+read+verify test, the order alternating, each twice: once ended by
// its duration, once stopped by a click on the start/stop button 1.01 to 1.49 s before that:
//
//   velmora.exe /r|/wrv /z FILE /p 16 /b 16384 /t SECONDS /x [/DESTROYDATA]
//
// From the time its main window shows until the process ends, every 50 ms this program
// sends WM_NULL to the window with SendMessageTimeout and times the round trip. A probe
// counts as "during the test" while the start/stop button reads 停止 (stop): from Start
// until the window has taken the worker's acknowledgement of Stop and drained its
// samples. The click is sent in place of one probe: its round trip is how long the
// window is busy with the click, reported on its own too ("at the click"). The
// round trips during the test are summarised per mode: median, 99th percentile,
// maximum, and where in the test the slowest ones fell.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_timing_win.h"
#include "resources/resource_ids.h"

namespace {

const wchar_t* const ProgramCaption = L"Velmora ";
const wchar_t* const StopCaption = L"停止";
constexpr uint64_t FileBytes = 512ull << 20;
constexpr DWORD ChunkBytes = 16u << 20;
constexpr double ProbeIntervalMs = 50.0;
constexpr UINT ProbeTimeoutMs = 10000;



std::wstring OwnDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring own = path;
    const size_t slash = own.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : own.substr(0, slash + 1);
}

std::wstring TempPath(const wchar_t* name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

// The target: written once, then read once so that every test finds it in the page cache.
bool MakeTarget(const std::wstring& path) {
    std::vector<uint8_t> chunk(ChunkBytes);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    DWORD done = 0;
    for (uint64_t at = 0; ok && at < FileBytes; at += ChunkBytes) {
        ok = WriteFile(file, chunk.data(), ChunkBytes, &done, nullptr) && done == ChunkBytes;
    }
    ok = ok && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
    for (uint64_t at = 0; ok && at < FileBytes; at += ChunkBytes) {
        ok = ReadFile(file, chunk.data(), ChunkBytes, &done, nullptr) && done == ChunkBytes;
    }
    CloseHandle(file);
    return ok;
}

struct FindRequest {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindMainWindow(HWND window, LPARAM lParam) {
    auto* request = reinterpret_cast<FindRequest*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != request->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    if (wcscmp(caption, ProgramCaption) != 0) return TRUE;
    request->found = window;
    return FALSE;
}

// The button's text is read from the window manager's copy: no message is sent.
bool TestRunning(HWND window) {
    wchar_t caption[16] = {};
    GetWindowTextW(GetDlgItem(window, IDC_START_STOP), caption, 16);
    return wcscmp(caption, StopCaption) == 0;
}

struct Probe {
    double sinceTestStartMs;  // negative before the test started
    double roundTripMs;
    bool answered;
};

struct RunResult {
    std::vector<Probe> duringTest;
    double clickRoundTripMs = -1;  // the click's own round trip, when one was made
    double testMs = 0;      // from the first probe that saw the test running to the last one
    int probesBefore = 0;   // while the drive scan ran, before Start
    int probesAfter = 0;    // after the test, until the process ended
    int unanswered = 0;     // during the test
    std::string printed;    // the program's console line
    DWORD exitCode = 0;
};

std::string ReadText(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD done = 0;
    while (ReadFile(file, buffer, sizeof buffer, &done, nullptr) && done > 0) text.append(buffer, done);
    CloseHandle(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// `clickAtMs` > 0: the start/stop button is clicked that long into the test.
bool RunOnce(const std::wstring& program, const std::wstring& arguments, double clickAtMs, RunResult& result) {
    const std::wstring outputPath = TempPath(L"velmora_responsiveness_output.txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(output);
    if (!started) {
        fprintf(stderr, "cannot start %ls: error %lu\n", commandLine.c_str(), GetLastError());
        return false;
    }

    FindRequest request{process.dwProcessId, nullptr};
    const double launched = NowMs();
    while (!request.found && NowMs() - launched < 30000) {
        EnumWindows(FindMainWindow, reinterpret_cast<LPARAM>(&request));
        if (!request.found && WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }

    double testStart = -1;
    double lastRunning = -1;
    double next = NowMs();
    while (request.found && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        const bool running = TestRunning(request.found);
        // The click is itself the probe: sent, so that its round trip is how long the
        // window is busy with it (a posted click would queue behind a sent probe).
        const bool click = running && testStart >= 0 && clickAtMs > 0 && result.clickRoundTripMs < 0 &&
                           NowMs() - testStart >= clickAtMs;
        DWORD_PTR answer = 0;
        const double sent = NowMs();
        const bool answered =
            click ? SendMessageTimeoutW(request.found, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED),
                                        reinterpret_cast<LPARAM>(GetDlgItem(request.found, IDC_START_STOP)),
                                        SMTO_NORMAL, ProbeTimeoutMs, &answer) != 0
                  : SendMessageTimeoutW(request.found, WM_NULL, 0, 0, SMTO_NORMAL, ProbeTimeoutMs, &answer) != 0;
        const double roundTrip = NowMs() - sent;
        if (click) result.clickRoundTripMs = roundTrip;
        if (running) {
            if (testStart < 0) testStart = sent;
            lastRunning = sent;
            result.duringTest.push_back({sent - testStart, roundTrip, answered});
            if (!answered) ++result.unanswered;
        } else if (testStart < 0) {
            ++result.probesBefore;
        } else {
            ++result.probesAfter;
        }
        // Probes keep to a 50 ms grid; a slow answer skips the slots it overran.
        next += ProbeIntervalMs;
        const double now = NowMs();
        if (next < now) next = now + ProbeIntervalMs - std::fmod(now - next, ProbeIntervalMs);
        Sleep(static_cast<DWORD>(next - now));
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "velmora.exe did not end; terminated\n");
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result.testMs = testStart < 0 ? 0 : lastRunning - testStart;
    result.printed = ReadText(outputPath);
    DeleteFileW(outputPath.c_str());
    if (!request.found) fprintf(stderr, "no main window appeared\n");
    return request.found && testStart >= 0;
}

struct Mode {
    const char* name;
    const wchar_t* switches;
    std::vector<double> roundTrips;
    std::vector<Probe> slowest;  // over all rounds
    double testMs = 0;
    int unanswered = 0;
    std::vector<double> clicks;  // the clicks' round trips
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 8;
    int rounds = 3;
    std::wstring program = OwnDirectory() + L"velmora.exe";
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--exe") == 0 && i + 1 < argc) {
            wchar_t wide[MAX_PATH * 2] = {};
            MultiByteToWideChar(CP_ACP, 0, argv[++i], -1, wide, MAX_PATH * 2 - 1);
            program = wide;
        } else if (atoi(argv[i]) > 0 && positional < 2) {
            (positional++ == 0 ? seconds : rounds) = atoi(argv[i]);
        } else {
            fprintf(stderr, "usage: %s [seconds] [rounds] [--exe PATH]\n", argv[0]);
            return 2;
        }
    }

    const std::wstring target = TempPath(L"velmora_responsiveness.bin");
    printf("target %ls, 512 MiB; %d s per test, %d rounds\n", target.c_str(), seconds, rounds);
    fflush(stdout);
    if (!MakeTarget(target)) {
        fprintf(stderr, "cannot make %ls\n", target.c_str());
        return 1;
    }

    Mode modes[] = {{"read", L"/r", {}, {}, 0, 0}, {"write+read+verify", L"/wrv /DESTROYDATA", {}, {}, 0, 0}};
    const std::wstring common = L" /z \"" + target + L"\" /p 16 /b 16384 /t " + std::to_wstring(seconds) + L" /x";
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // The click falls somewhere between two ends of the worker's 500 ms sample slots,
        // as a person's would: 1.01 to 1.49 s before the test's end, another point each round.
        const double clickAtMs = seconds * 1000.0 - 1000.0 - (250 + 130 * round) % 500;
        for (int k = 0; k < 4; ++k) {
            Mode& mode = modes[(round + k) % 2];
            const bool clicked = ((round + k / 2) % 2) != 0;
            RunResult result;
            if (!RunOnce(program, mode.switches + common, clicked ? clickAtMs : 0, result)) {
                fprintf(stderr, "round %d, %s: the test was not seen running\n", round + 1, mode.name);
                ++failures;
                continue;
            }
            std::vector<double> trips;
            for (const Probe& probe : result.duringTest) {
                if (probe.answered) trips.push_back(probe.roundTripMs);
                mode.slowest.push_back(probe);
            }
            mode.roundTrips.insert(mode.roundTrips.end(), trips.begin(), trips.end());
            mode.testMs += result.testMs;
            mode.unanswered += result.unanswered;
            if (result.clickRoundTripMs >= 0) mode.clicks.push_back(result.clickRoundTripMs);
            char click[48] = "ended by /t";
            if (result.clickRoundTripMs >= 0) snprintf(click, sizeof click, "click %.1f ms", result.clickRoundTripMs);
            printf("round %d %-18s %-16s probes %3zu  median %6.2f ms  p99 %7.2f  max %7.2f  unanswered %d  "
                   "(before %d, after %d)  exit %lu  \"%s\"\n",
                   round + 1, mode.name, click, result.duringTest.size(), Quantile(trips, 0.5),
                   Quantile(trips, 0.99), Quantile(trips, 1.0), result.unanswered, result.probesBefore,
                   result.probesAfter, result.exitCode, result.printed.c_str());
            fflush(stdout);
        }
    }

    printf("\nround trips during the test, all rounds:\n");
    printf("%-18s %6s %9s %9s %9s %9s\n", "test", "probes", "median", "p90", "p99", "max");
    for (Mode& mode : modes) {
        printf("%-18s %6zu %7.2f ms %6.2f ms %6.2f ms %6.2f ms   unanswered %d\n", mode.name, mode.roundTrips.size(),
               Quantile(mode.roundTrips, 0.5), Quantile(mode.roundTrips, 0.9), Quantile(mode.roundTrips, 0.99),
               Quantile(mode.roundTrips, 1.0), mode.unanswered);
    }
    for (Mode& mode : modes) {
        printf("at the click, %s:", mode.name);
        for (double ms : mode.clicks) printf("  %.1f ms", ms);
        printf("\n");
    }
    for (Mode& mode : modes) {
        std::sort(mode.slowest.begin(), mode.slowest.end(),
                  [](const Probe& a, const Probe& b) { return a.roundTripMs > b.roundTripMs; });
        printf("slowest %s probes (ms into the test: round trip):", mode.name);
        for (size_t i = 0; i < mode.slowest.size() && i < 8; ++i) {
            printf("  %.0f: %.1f", mode.slowest[i].sinceTestStartMs, mode.slowest[i].roundTripMs);
        }
        printf("\n");
    }
    DeleteFileW(target.c_str());
    return failures == 0 ? 0 : 1;
}

/*
 * Runs a suite by loading each cell's settings into appState, where an ordinary test reads them,
 * and collecting the results in one report. BeginSuite saves the window's settings and sets up
 * cell 0; after each test EndCellOfSuite records the result and either sets up the next cell or
 * restores the settings. AbandonSuite restores them too but keeps nothing to show. All of this
 * lives in the single object `suite`, whose report outlasts the run so that the results can be
 * displayed.
 */
#include "ui/suite_control_win.h"

#include <vector>

#include "core/utf8.h"
#include "engine/storage_identity_win.h"
#include "log/result_log_win.h"
#include "state/app_state_win.h"
#include "state/graph_history.h"
#include "ui/duration_text.h"
#include "ui/run_control_win.h"
#include "ui/system_message_win.h"
#include "win32/owned_handle_win.h"
#include "win32/utf16_win.h"

namespace {

// An earlier report is a file of JSON lines of a few kilobytes per suite; one far larger
// is no report, and is not read into memory.
constexpr LONGLONG LargestReportFile = 64ll * 1024 * 1024;

// The window's own settings, which the cells change and the end of the suite gives back.
struct WindowSettings {
    // TakeWindowSettings fills these fields by position, so their order must match its list. A new
    // setting that cells change needs a field here, a place in that list and a line in
    // GiveBackWindowSettings.
    uint32_t modeIndex;
    uint32_t startPercent;
    uint32_t blockSize;
    int32_t blockSizeIndex;
    uint32_t autoBlockSize;
    bool burst;
    bool random;
    uint64_t seed;
    bool writeZeros;
    uint32_t streamCount;
    uint32_t depth;
    int32_t duration;
    uint32_t warmupSeconds;
    uint32_t mixReadPercent;
};

struct SuiteRun {
    bool running = false;
    size_t cell = 0;  // the cell that runs, or is set up to run
    WindowSettings saved{};
    SuiteReport report;
    // Tells a missing earlier report from one that was read, since `earlier` exists either way.
    bool hasEarlier = false;
    SuiteReport earlier;
    // Set only when the last cell has ended in the normal way; running is false by then.
    bool finished = false;
};

SuiteRun suite;

WindowSettings TakeWindowSettings() {
    return {appState.modeIndex,     appState.startPercent, appState.blockSize,   appState.blockSizeIndex,
            appState.autoBlockSize, appState.burst,        appState.random,      appState.seed,
            appState.writeZeros,    appState.streamCount,  appState.depth,       appState.duration,
            appState.warmupSeconds, appState.mixReadPercent};
}

void GiveBackWindowSettings(const WindowSettings& s) {
    appState.modeIndex = s.modeIndex;
    appState.startPercent = s.startPercent;
    appState.blockSize = s.blockSize;
    appState.blockSizeIndex = s.blockSizeIndex;
    appState.autoBlockSize = s.autoBlockSize;
    appState.burst = s.burst;
    appState.random = s.random;
    appState.seed = s.seed;
    appState.writeZeros = s.writeZeros;
    appState.streamCount = s.streamCount;
    appState.depth = s.depth;
    appState.duration = s.duration;
    // The remaining time is not saved but set again from the full duration, as no test is under
    // way at this point.
    appState.remainingMs = s.duration;
    appState.warmupSeconds = s.warmupSeconds;
    appState.mixReadPercent = s.mixReadPercent;
    // The list and the duration display do not follow appState by themselves, so both are set
    // here. An index of -1 clears the list's selection.
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(s.blockSizeIndex), 0);
    ShowDuration(s.duration);
}

uint32_t ModeRow(TestMode mode) {
    for (uint32_t row = 0; row < AllModeChoiceCount; ++row) {
        if (modeChoices[row].mode == mode) return row;
    }
    return 0;  // a read
}

// Another seed for every random cell, unless the command line fixed one.
uint64_t CellSeed() {
    if (appState.seedFixed) return appState.seed;
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The counter tells apart cells that start within the same clock tick. The process id, shifted
    // up by 40 bits, also separates two programs running at once: an id of 1 contributes
    // 1099511627776.
    return static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
           (GetTickCount64() << 20);
}

// The run state the worker and the window read, set to the cell's test.
void SetUpCell(size_t index) {
    // The cell's time and warm-up come from the report, not from appState, whose duration and
    // warm-up were overwritten by the cell before.
    const TestSettings settings =
        SuiteCellTestSettings(suite.report.cells[index].cell, suite.report.seconds, suite.report.warmupSeconds);
    appState.modeIndex = ModeRow(settings.mode);
    appState.startPercent = settings.startPercent;
    appState.blockSize = settings.blockSize;
    appState.blockSizeIndex = settings.blockSizeIndex;
    appState.burst = settings.burst;
    appState.random = settings.random;
    // A cell that is not random leaves the seed untouched, so it may still hold the previous
    // random cell's value until the suite ends.
    appState.seed = settings.random ? CellSeed() : appState.seed;
    appState.writeZeros = settings.zeros;
    appState.streamCount = settings.streamCount;
    appState.depth = settings.depth;
    appState.duration = static_cast<int32_t>(settings.durationMs);
    appState.remainingMs = appState.duration;
    // Settings give the warm-up in milliseconds while appState holds whole seconds: 5000 becomes
    // 5.
    appState.warmupSeconds = settings.warmupMs / 1000;
    appState.mixReadPercent = settings.mixReadPercent;
    // The readouts show each cell's own rate; the graph keeps running through all of them.
    graphHistory.testSampleCount = 0;
    SendMessageW(appState.blockSizeCombo, CB_SETCURSEL, static_cast<WPARAM>(settings.blockSizeIndex), 0);
    ShowDuration(appState.duration);
    suite.cell = index;
}

// Leaves the report and the finished flag alone; each caller decides whether the results count.
void EndSuite() {
    GiveBackWindowSettings(suite.saved);
    suite.running = false;
}

}  // namespace

bool SuiteRunning() { return suite.running; }

std::string RunningSuiteCellName() {
    return suite.running && suite.cell < suite.report.cells.size() ? suite.report.cells[suite.cell].cell.name
                                                                    : std::string();
}

std::wstring BeginSuite(bool readOnly) {
    if (suite.running) return L"A suite is running already.";
    SuiteReport earlier;
    std::wstring error;
    const bool hasEarlier = appState.comparePath[0] != L'\0';
    // The one step that can fail comes before any change and reads into a local, so an error
    // leaves the window's settings and the last finished suite intact.
    if (hasEarlier && !ReadSuiteReportFile(appState.comparePath, &earlier, &error)) return error;

    suite = SuiteRun{};
    // The settings must be saved before SetUpCell(0) overwrites them. The suite's seconds per cell
    // are likewise taken from the user's duration before that call.
    suite.saved = TakeWindowSettings();
    suite.hasEarlier = hasEarlier;
    suite.earlier = std::move(earlier);
    suite.report = StartSuiteReport("velmora", Utf8FromUtf16(AsPortable(appState.targetPath)), readOnly);
    suite.report.seconds = SuiteSecondsFromDuration(appState.duration);
    suite.report.warmupSeconds = appState.suiteWarmupSeconds;
    wchar_t stamp[LogTimestampUnits] = {};
    FormatTimestamp(stamp);
    suite.report.startedAt = Utf8FromUtf16(AsPortable(stamp));
    const StorageIdentity drive = QueryStorageIdentity(appState.targetPath);
    suite.report.drive = DriveIdentity{drive.model, drive.bus, drive.sizeBytes};
    suite.running = true;
    SetUpCell(0);
    return std::wstring();
}

bool EndCellOfSuite(CellEnd end, const RunReport& run) {
    if (!suite.running) return false;
    // Gives the index of the cell to run next; one at or past the end means the suite is over.
    // With 8 cells, a result of 8 restores the window's settings and marks the suite finished.
    const size_t next = EndSuiteCell(&suite.report, suite.cell, end, run);
    if (next < suite.report.cells.size()) {
        // This replaces the settings of the test that just ended, so `run` has to be filled before
        // the call.
        SetUpCell(next);
        return true;
    }
    EndSuite();
    suite.finished = true;
    return false;
}

void AbandonSuite() {
    if (!suite.running) return;
    EndSuite();
    suite.finished = false;
}

bool HasFinishedSuite() { return suite.finished; }
// This reference and the pointer below lead into `suite` itself. The next BeginSuite that succeeds
// replaces what they show, so a caller that needs the results longer has to copy them.
const SuiteReport& FinishedSuite() { return suite.report; }
const SuiteReport* FinishedSuiteEarlier() { return suite.hasEarlier ? &suite.earlier : nullptr; }
// Clears only the flag; the report stays in memory until another suite replaces it.
void ForgetFinishedSuite() { suite.finished = false; }

bool ReadSuiteReportFile(const wchar_t* path, SuiteReport* report, std::wstring* error) {
    const std::wstring name = L"The earlier suite report \"" + std::wstring(path) + L"\"";
    // Sharing for writing lets the file be read while another handle has it open to append a
    // report.
    const OwnedHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
        *error = name + L" could not be read: " + AsWide(SystemMessageText(GetLastError()).c_str());
        return false;
    }
    // The limit is 67108864 bytes, and a file of exactly that size is still read. It also keeps
    // the size within the DWORD that ReadFile takes.
    if (size.QuadPart > LargestReportFile) {
        *error = name + L" is larger than 64 MB: it is no suite's JSON report.";
        return false;
    }
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and goes on as empty text, leaving the verdict to
    // ReadSuiteReport. For any other file a short read counts as a failure, so half a report is
    // never parsed.
    if (!text.empty() && (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
                          read != text.size())) {
        *error = name + L" could not be read: " + AsWide(SystemMessageText(GetLastError()).c_str());
        return false;
    }
    std::string reason;
    if (!ReadSuiteReport(text, report, &reason)) {
        *error = name + L" holds no suite's results: " + AsWide(Utf16FromUtf8(reason).c_str());
        return false;
    }
    return true;
}

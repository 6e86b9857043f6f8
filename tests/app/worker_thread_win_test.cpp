// The engine on real files under Wine: passes through the Win32 streams, and the worker
// thread driven through the hand-over as the window drives it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/worker_platform_win.h"
#include "app/worker_thread_win.h"
#include "engine/handle_report_win.h"
#include "engine/opened_target.h"
#include "engine/pass_pipeline.h"
#include "engine/pass_plan.h"
#include "engine/pass_steps.h"
#include "engine/stream_transfers_win.h"
#include "engine/target_access_win.h"
#include "shared/stream_rig_win.h"
#include "shared/temp_file_win.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"
#include "state/window_messages.h"
#include "state/worker_handover_win.h"
#include "state/worker_progress.h"

namespace {

class EngineOnFiles : public testing::Test {
protected:
    static void SetUpTestSuite() { SetUpTestStreams(); }
    static void TearDownTestSuite() { TearDownTestStreams(); }
    void TearDown() override {
        CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes);
        appState.streamCount = MaxStreams;
    }
};

void SetTarget(const std::wstring& path) {
    wcsncpy(appState.targetPath, path.c_str(), 63);
    appState.targetPath[63] = L'\0';
}

// Bytes that differ from the write pattern and say where they are.
std::vector<uint8_t> PositionBytes() {
    std::vector<uint8_t> bytes(251);  // a prime length, so no block repeats another
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
}

struct FileCase {
    TestMode mode;
    uint32_t streams;
    uint32_t blockSize;
};

class PassesOnAFile : public EngineOnFiles, public testing::WithParamInterface<FileCase> {};

// A file of an awkward size: not a multiple of the span of 16 blocks, nor of 512.
constexpr int64_t AwkwardSize = 3 * 16 * 65536 + 5 * 4096 + 700;

TEST_P(PassesOnAFile, CoverTheFileOnceWithoutErrors) {
    const FileCase& c = GetParam();
    const std::vector<uint8_t> original = PositionBytes();
    FilledTempFile file(AwkwardSize, original);
    SetTarget(file.path());
    appState.streamCount = c.streams;

    Win32WorkerPlatform platform;
    StreamTransfers transfers{appState.slots};
    const TargetOpening target = platform.OpenTarget(c.mode, c.streams);
    ASSERT_TRUE(target.opened) << target.systemError;
    EXPECT_EQ(target.targetSize, AwkwardSize);

    TestRun run{};
    run.mode = c.mode;
    run.streamCount = c.streams;
    run.blockSize = c.blockSize;
    run.targetSize = target.targetSize;
    run.sectorSize = target.sectorSize;
    int passes = 0;
    do {
        AdvanceUntilCounted(transfers, run);
        ++passes;
    } while (run.currentOffset != 0 && passes < 100000);
    DrainPasses(transfers, run);
    platform.CloseTarget();

    EXPECT_EQ(run.errorCount, 0u);
    const int64_t wholeUnits = AwkwardSize - AwkwardSize % 512;
    EXPECT_EQ(run.bytesCounted, static_cast<uint64_t>(wholeUnits));

    const std::vector<uint8_t> contents = file.Contents();
    ASSERT_EQ(contents.size(), static_cast<size_t>(AwkwardSize));
    const uint8_t* pattern = appState.slots[0].writeBuffer;
    for (int64_t offset = 0; offset < AwkwardSize; ++offset) {
        // Written blocks start at multiples of the block size, so the pattern restarts there.
        const uint8_t expected = c.mode != Read && offset < wholeUnits ? pattern[offset % c.blockSize]
                                                                       : original[offset % original.size()];
        ASSERT_EQ(contents[static_cast<size_t>(offset)], expected) << "offset " << offset;
    }
}

std::vector<FileCase> AllFileCases() {
    std::vector<FileCase> cases;
    for (TestMode mode : {Read, Write, WriteRead, WriteReadVerify}) {
        for (uint32_t streams : {1u, 4u, 16u}) {
            for (uint32_t blockSize : {4096u, 65536u}) cases.push_back({mode, streams, blockSize});
        }
    }
    return cases;
}

std::string FileCaseName(const testing::TestParamInfo<FileCase>& info) {
    static const char* const modes[] = {"", "Read", "Write", "WriteRead", "WriteReadVerify"};
    return std::string(modes[info.param.mode]) + "_" + std::to_string(info.param.streams) + "Streams_" +
           std::to_string(info.param.blockSize / 1024) + "KB";
}

INSTANTIATE_TEST_SUITE_P(ModesAndStreams, PassesOnAFile, testing::ValuesIn(AllFileCases()), FileCaseName);

TEST_F(EngineOnFiles, StreamsShareOneOverlappedTarget) {
    FilledTempFile file(1 << 20, {1});
    SetTarget(file.path());
    appState.streamCount = 4;
    Win32WorkerPlatform platform;
    ASSERT_TRUE(platform.OpenTarget(WriteReadVerify, 4).opened);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_NE(appState.slots[i].handle, INVALID_HANDLE_VALUE) << i;
    for (uint32_t i = 4; i < MaxStreams; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE) << i;
    // Every stream's requests are in flight at once: all four transfers are started before
    // any is waited for, on handles that accept it.
    StreamTransfers transfers{appState.slots};
    uint32_t inFlight[4];
    uint32_t pending = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const RequestStart start = transfers.StartTransfer(i, TransferKind::Read, i * 65536, 65536);
        ASSERT_NE(start, RequestStart::Failed) << i;
        if (start == RequestStart::Pending) inFlight[pending++] = i;
    }
    if (pending > 0) {
        EXPECT_TRUE(transfers.WaitForTransfers(inFlight, pending));
    }
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t moved = 0;
        EXPECT_TRUE(transfers.TransferResult(i, &moved));
        EXPECT_EQ(moved, 65536u);
    }
    platform.CloseTarget();
}

// A window that only collects what the worker posts.
class MessageSink {
public:
    MessageSink() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VelmoraEngineTestSink";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
    }
    ~MessageSink() {
        Drain();
        DestroyWindow(window);
    }
    // Takes every message waiting now; samples are freed as the window would.
    void Drain() {
        MSG message;
        while (PeekMessageW(&message, window, WM_RATE_SAMPLE, WM_TARGET_OPEN_FAILED, PM_REMOVE)) {
            received.push_back(message.message);
            if (message.message == WM_RATE_SAMPLE) {
                auto* sample = reinterpret_cast<RateSample*>(message.lParam);
                samples.push_back(*sample);
                free(sample);
            } else {
                values.push_back(static_cast<uint32_t>(message.lParam));
            }
        }
    }
    // Collects until `count` samples have come; gives up after a generous guard time so
    // that a broken worker fails the test instead of hanging it.
    void WaitForSamples(size_t count) {
        const DWORD started = GetTickCount();
        while (samples.size() < count && GetTickCount() - started < 20000) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
            Drain();
        }
    }

    HWND window = nullptr;
    std::vector<UINT> received;
    std::vector<RateSample> samples;
    std::vector<uint32_t> values;  // lParam of the other messages, in order
};

class WorkerThread : public EngineOnFiles {
protected:
    void SetUp() override {
        appState.mainWindow = sink.window;
        handOver.link = WorkerLink{};
        thread = CreateThread(nullptr, 0, TestWorker, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        handOver.workerThread = thread;
    }
    DWORD Quit() {
        EXPECT_TRUE(EndWorkerThread());
        DWORD exitCode = 99;
        GetExitCodeThread(thread, &exitCode);
        CloseHandle(thread);
        handOver.workerThread = nullptr;
        sink.Drain();
        return exitCode;
    }

    MessageSink sink;
    HANDLE thread = nullptr;
};

TEST_F(WorkerThread, AStartRunsARealTestUntilStopped) {
    FilledTempFile file(AwkwardSize, PositionBytes());
    SetTarget(file.path());
    appState.modeIndex = 3;  // write, read back and verify
    appState.startPercent = 50;
    appState.blockSize = 0;
    appState.blockSizeIndex = 0;
    appState.autoBlockSize = 0;
    appState.burst = false;
    appState.streamCount = 4;

    SendWorkerCommand(Start);
    sink.WaitForSamples(2);
    SendWorkerCommand(Stop);
    EXPECT_EQ(Quit(), 0u);

    ASSERT_GE(sink.samples.size(), 2u);
    ASSERT_FALSE(sink.received.empty());
    EXPECT_EQ(sink.received[0], static_cast<UINT>(WM_BLOCK_SIZE_CHANGED));  // Auto reported before any sample
    EXPECT_EQ(sink.values[0], 65536u);
    uint64_t kilobytes = 0;
    for (const RateSample& sample : sink.samples) {
        kilobytes += sample.kilobytes;
        EXPECT_EQ(sample.errors, 0u);
        EXPECT_GE(sample.positionPercent, 0);
        EXPECT_LT(sample.positionPercent, 100);
        EXPECT_EQ(sample.offset % 512, 0);
    }
    EXPECT_GT(kilobytes, 0u);
    EXPECT_EQ(workerProgress.errorCount, 0u);
    EXPECT_EQ(workerProgress.targetSize, AwkwardSize);
    EXPECT_NE(appState.blockSize, 0u);
    for (uint32_t i = 0; i < MaxStreams; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE) << i;
}

TEST_F(WorkerThread, ATargetThatDoesNotOpenIsReportedAndRunsNoPasses) {
    FilledTempFile file(0, {});
    SetTarget(file.path() + L".missing");
    appState.modeIndex = 0;
    appState.blockSize = 65536;
    appState.blockSizeIndex = 7;
    appState.streamCount = 1;

    SendWorkerCommand(Start);
    EXPECT_EQ(Quit(), 0u);  // taken only after the start was handled

    EXPECT_EQ(sink.received, (std::vector<UINT>{WM_TARGET_OPEN_FAILED}));
    ASSERT_EQ(sink.values.size(), 1u);
    EXPECT_EQ(sink.values[0], static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(sink.samples.empty());
}

TEST_F(WorkerThread, AnEmptyFileIsRefusedAndLeftClosed) {
    for (int64_t size : {int64_t{0}, int64_t{300}}) {
        FilledTempFile file(size, {5});
        SetTarget(file.path());
        appState.modeIndex = 1;  // a write test must not touch it either
        appState.blockSize = 65536;
        appState.blockSizeIndex = 7;
        appState.streamCount = 4;
        sink.received.clear();
        sink.values.clear();

        SendWorkerCommand(Start);
        SendWorkerCommand(Stop);  // taken only once the start was handled
        sink.Drain();
        EXPECT_EQ(sink.received, (std::vector<UINT>{WM_TARGET_OPEN_FAILED})) << size;
        EXPECT_EQ(sink.values, (std::vector<uint32_t>{TargetTooSmallError})) << size;
        for (uint32_t i = 0; i < MaxStreams; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE) << i;
        EXPECT_EQ(file.Contents(), std::vector<uint8_t>(static_cast<size_t>(size), 5)) << size;
    }
    EXPECT_EQ(Quit(), 0u);
    EXPECT_TRUE(sink.samples.empty());
}

// The worker writes only what the window agreed to destroy: a target that opens as
// something else than what was confirmed is closed again untouched.
TEST_F(WorkerThread, AWriteTargetThatIsNotWhatWasAgreedIsRefusedUntouched) {
    FilledTempFile file(AwkwardSize, {5});
    SetTarget(file.path());
    appState.modeIndex = 1;
    appState.blockSize = 65536;
    appState.blockSizeIndex = 7;
    appState.streamCount = 4;
    // Confirmed as a volume; what opens is a file.
    appState.agreedTarget = JudgeTarget(u"\\\\.\\D:", HandleReport{});

    SendWorkerCommand(Start);
    SendWorkerCommand(Stop);
    sink.Drain();
    EXPECT_EQ(sink.received, (std::vector<UINT>{WM_TARGET_OPEN_FAILED}));
    EXPECT_EQ(sink.values, (std::vector<uint32_t>{TargetNotAsAgreedError}));
    for (uint32_t i = 0; i < MaxStreams; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE) << i;
    EXPECT_EQ(file.Contents(), std::vector<uint8_t>(static_cast<size_t>(AwkwardSize), 5));

    // Agreed as what it opens as, the same file is written.
    appState.agreedTarget = JudgeTargetByOpening(appState.targetPath);
    sink.received.clear();
    sink.values.clear();
    SendWorkerCommand(Start);
    sink.WaitForSamples(1);
    SendWorkerCommand(Stop);
    EXPECT_EQ(Quit(), 0u);
    EXPECT_NE(file.Contents(), std::vector<uint8_t>(static_cast<size_t>(AwkwardSize), 5));
    appState.agreedTarget = JudgedTarget{};
}

}  // namespace

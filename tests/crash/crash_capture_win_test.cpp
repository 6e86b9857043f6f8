// Arming and disarming the crash reporter: counted installs, the blocked
// SetUnhandledExceptionFilter, the runtime's handlers and the reserve block, each read
// back from the system and the runtime themselves.
#include "crash/crash_capture_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app/startup_win.h"
#include "crash/crash_report_win.h"
#include "state/app_state_win.h"
#include "state/hand_over_state_win.h"

namespace {

using EntryBytes = std::array<uint8_t, EntryJumpLength>;

// Copies the code bytes now at the function's entry, so that a test can compare them before,
// during and after the patch.
EntryBytes ReadEntry() {
    EntryBytes bytes{};
    memcpy(bytes.data(), SetFilterEntry(), EntryJumpLength);
    return bytes;
}

// Builds the bytes the patched entry must hold. FF 25 with a zero displacement is the x64 jump
// through the address stored right behind the instruction: six bytes of instruction, then the
// eight-byte address of NullFilterStub at offset 6.
EntryBytes JumpToNullFilterStub() {
    EntryBytes bytes{0xFF, 0x25, 0, 0, 0, 0};
    const auto target = reinterpret_cast<uintptr_t>(&NullFilterStub);
    memcpy(bytes.data() + 6, &target, sizeof target);
    return bytes;
}

// A name the module lacks gives null, which the callers check before they call through the result.
// The step through void* converts between unrelated function pointer types.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetFilterFn = LPTOP_LEVEL_EXCEPTION_FILTER(WINAPI*)(LPTOP_LEVEL_EXCEPTION_FILTER);

// Kernel32's entry only jumps on to kernelbase's function, which the patch leaves alone:
// called directly, it tells which filter is registered.
SetFilterFn RealSetFilter() {
    return Export<SetFilterFn>(GetModuleHandleW(L"kernelbase"), "SetUnhandledExceptionFilter");
}

// The system has no plain query for the filter, only a setter that returns the previous one. So
// this sets null, takes what comes back and registers it again; for that moment the process has no
// filter.
LPTOP_LEVEL_EXCEPTION_FILTER RegisteredFilter() {
    const SetFilterFn real = RealSetFilter();
    const LPTOP_LEVEL_EXCEPTION_FILTER current = real(nullptr);
    real(current);
    return current;
}

using SetNewHandlerFn = RuntimeErrorHandlerFn (*)(RuntimeErrorHandlerFn);
using QueryNewHandlerFn = RuntimeErrorHandlerFn (*)();
// The runtime exports these two as C++ functions, so GetProcAddress needs their decorated names.
// The _K in them is a 64-bit size_t, which ties them to x64.
constexpr char SetNewHandlerName[] = "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z";
constexpr char QueryNewHandlerName[] = "?_query_new_handler@@YAP6AH_K@ZXZ";

using SetInvalidParameterFn = InvalidParameterHandlerFn (*)(InvalidParameterHandlerFn);
using GetInvalidParameterFn = InvalidParameterHandlerFn (*)();

// These three are planted or offered as handlers so that their addresses can be recognised later;
// the tests never need them to run.
int TestNewHandler(size_t) { return 0; }
void TestInvalidParameterHandler(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, uintptr_t) {}
LONG WINAPI OtherFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

// Each test starts and ends disarmed, with the process's own filter back in place.
class CrashCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This must hold before the entry is read below: with an install still in place, the jump
        // would be recorded as the original bytes.
        ASSERT_EQ(crashCaptureState.installCount, 0);
        ASSERT_NE(SetFilterEntry(), nullptr);
        ASSERT_NE(RealSetFilter(), nullptr);
        originalEntry_ = ReadEntry();
        originalFilter_ = RegisteredFilter();
    }
    void TearDown() override {
        while (crashCaptureState.installCount > 0) RemoveCrashCapture();
        appState.crashCaptureActive = false;
        crashRuntimeLibrary = nullptr;
        // This works only after the last removal. While the entry is patched the call ends in the
        // stub, and the removal itself leaves the filter null instead of putting the old one back.
        SetUnhandledExceptionFilter(originalFilter_);
        EXPECT_EQ(ReadEntry(), originalEntry_);
    }

    EntryBytes originalEntry_{};
    LPTOP_LEVEL_EXCEPTION_FILTER originalFilter_ = nullptr;
};

TEST_F(CrashCaptureTest, OnlyTheFirstInstallAndTheLastRemovalAct) {
    const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    const auto setNewHandler = Export<SetNewHandlerFn>(runtime, SetNewHandlerName);
    const auto queryNewHandler = Export<QueryNewHandlerFn>(runtime, QueryNewHandlerName);
    ASSERT_NE(setNewHandler, nullptr);
    ASSERT_NE(queryNewHandler, nullptr);
    // Plants a known handler, so that the one saved by the install and given back by the removal
    // can be told from the runtime's default.
    const RuntimeErrorHandlerFn before = setNewHandler(TestNewHandler);

    InstallCrashCapture();
    EXPECT_EQ(crashCaptureState.installCount, 1);
    EXPECT_TRUE(crashCaptureState.entryPatched);
    EXPECT_EQ(ReadEntry(), JumpToNullFilterStub());
    // The saved bytes must be the ones read before arming, since the last removal writes the entry
    // back from them.
    EXPECT_EQ(memcmp(crashCaptureState.savedEntryBytes, originalEntry_.data(), EntryJumpLength), 0);
    EXPECT_EQ(RegisteredFilter(), &CrashFilter);
    EXPECT_TRUE(crashCaptureState.runtimeErrorHooked);
    EXPECT_EQ(queryNewHandler(), &RuntimeErrorHandler);
    EXPECT_EQ(crashCaptureState.previousRuntimeErrorHandler, &TestNewHandler);
    // The program's runtime offers the invalid-parameter setter or it does not (Wine's
    // msvcrt.dll does not); the handler is hooked exactly when it does.
    EXPECT_EQ(crashCaptureState.invalidParameterHooked,
              GetProcAddress(runtime, "_set_invalid_parameter_handler") != nullptr);
    const HLOCAL reserve = crashCaptureState.reserveBlock;
    ASSERT_NE(reserve, nullptr);
    // LocalSize may report more than was asked for, and gives 0 for a bad handle.
    EXPECT_GE(LocalSize(reserve), ReserveBlockBytes);

    // A second install changes nothing: above all it does not take the jump or its own
    // handler for the originals.
    InstallCrashCapture();
    EXPECT_EQ(crashCaptureState.installCount, 2);
    EXPECT_EQ(memcmp(crashCaptureState.savedEntryBytes, originalEntry_.data(), EntryJumpLength), 0);
    EXPECT_EQ(crashCaptureState.previousRuntimeErrorHandler, &TestNewHandler);
    EXPECT_EQ(crashCaptureState.reserveBlock, reserve);

    // The count goes from 2 to 1, so the patch, the filter, the handler and the reserve block must
    // all stay.
    RemoveCrashCapture();
    EXPECT_EQ(crashCaptureState.installCount, 1);
    EXPECT_EQ(ReadEntry(), JumpToNullFilterStub());
    EXPECT_EQ(RegisteredFilter(), &CrashFilter);
    EXPECT_EQ(queryNewHandler(), &RuntimeErrorHandler);
    EXPECT_EQ(crashCaptureState.reserveBlock, reserve);

    // The count reaches 0, and only now is everything undone.
    RemoveCrashCapture();
    EXPECT_EQ(crashCaptureState.installCount, 0);
    EXPECT_FALSE(crashCaptureState.entryPatched);
    EXPECT_EQ(ReadEntry(), originalEntry_);
    EXPECT_EQ(RegisteredFilter(), nullptr);
    EXPECT_FALSE(crashCaptureState.runtimeErrorHooked);
    EXPECT_EQ(queryNewHandler(), &TestNewHandler);
    EXPECT_EQ(crashCaptureState.reserveBlock, nullptr);

    // The removal gave back TestNewHandler; this returns the runtime to the handler it had before
    // the test.
    setNewHandler(before);
}

TEST_F(CrashCaptureTest, WhileArmedSetUnhandledExceptionFilterChangesNothing) {
    InstallCrashCapture();
    // Both calls land in the stub and get null. Had the first one registered OtherFilter, the
    // second would have returned its address.
    EXPECT_EQ(SetUnhandledExceptionFilter(OtherFilter), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), nullptr);
    EXPECT_EQ(RegisteredFilter(), &CrashFilter);

    // Removal puts the entry back before it clears the filter, so that both reach the
    // real function: the filter is cleared, and the program's own calls work again.
    RemoveCrashCapture();
    // Null here shows that the removal cleared the filter; OtherFilter from the next call shows
    // that this one really registered it.
    EXPECT_EQ(SetUnhandledExceptionFilter(OtherFilter), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &OtherFilter);
}

TEST_F(CrashCaptureTest, ASecondArmingAfterDisarmingPatchesAndAllocatesAgain) {
    InstallCrashCapture();
    RemoveCrashCapture();
    InstallCrashCapture();
    EXPECT_EQ(ReadEntry(), JumpToNullFilterStub());
    // The second arming saves the entry afresh, so these bytes are right only if the removal in
    // between restored it completely.
    EXPECT_EQ(memcmp(crashCaptureState.savedEntryBytes, originalEntry_.data(), EntryJumpLength), 0);
    EXPECT_NE(crashCaptureState.reserveBlock, nullptr);
    EXPECT_EQ(RegisteredFilter(), &CrashFilter);
}

// The handler is taken over in whichever runtime is chosen; Wine's versioned runtimes
// offer the setter that its msvcrt.dll lacks.
TEST_F(CrashCaptureTest, TheRuntimesInvalidParameterHandlerIsTakenOverAndGivenBack) {
    const HMODULE runtime = LoadLibraryW(L"msvcr100.dll");
    ASSERT_NE(runtime, nullptr);
    const auto setHandler = Export<SetInvalidParameterFn>(runtime, "_set_invalid_parameter_handler");
    const auto getHandler = Export<GetInvalidParameterFn>(runtime, "_get_invalid_parameter_handler");
    const auto queryNewHandler = Export<QueryNewHandlerFn>(runtime, QueryNewHandlerName);
    ASSERT_NE(setHandler, nullptr);
    ASSERT_NE(getHandler, nullptr);
    ASSERT_NE(queryNewHandler, nullptr);
    // As with the new handler above, a known handler is planted so that taking over and giving
    // back can be seen.
    const InvalidParameterHandlerFn before = setHandler(TestInvalidParameterHandler);
    const RuntimeErrorHandlerFn newHandlerBefore = queryNewHandler();
    // Has to be set before the first install, which puts its hooks into the runtime chosen here.
    crashRuntimeLibrary = runtime;

    InstallCrashCapture();
    EXPECT_TRUE(crashCaptureState.invalidParameterHooked);
    EXPECT_EQ(getHandler(), &InvalidParameterHandler);
    EXPECT_EQ(crashCaptureState.previousInvalidParameterHandler, &TestInvalidParameterHandler);
    EXPECT_EQ(queryNewHandler(), &RuntimeErrorHandler);
    // The count runs 1, 2, 1, 0 from here on: the second install must not save the reporter's own
    // handler as the previous one, and the first removal must not unhook yet.
    InstallCrashCapture();
    EXPECT_EQ(crashCaptureState.previousInvalidParameterHandler, &TestInvalidParameterHandler);
    RemoveCrashCapture();
    EXPECT_EQ(getHandler(), &InvalidParameterHandler);
    RemoveCrashCapture();
    EXPECT_FALSE(crashCaptureState.invalidParameterHooked);
    EXPECT_EQ(getHandler(), &TestInvalidParameterHandler);
    EXPECT_EQ(queryNewHandler(), newHandlerBefore);

    // The order matters: the handler goes back while the library is still loaded, and the global
    // is cleared before FreeLibrary so that it does not keep a handle to an unloaded module.
    setHandler(before);
    crashRuntimeLibrary = nullptr;
    FreeLibrary(runtime);
}

// Compares through FILETIME, because the fields of a SYSTEMTIME cannot be compared one by one:
// 12:59:59.999 is earlier than 13:00:00.000 although its milliseconds are larger. Equal times
// pass, as two readings may fall into the same millisecond.
bool SystemTimeNotAfter(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    FILETIME fa{}, fb{};
    SystemTimeToFileTime(&a, &fa);
    SystemTimeToFileTime(&b, &fb);
    return CompareFileTime(&fa, &fb) <= 0;
}

struct StartCase {
    const char* name;
    HMODULE moduleInstance;
    HMODULE expectedCrashModule;
};

class StartCrashCaptureTest : public CrashCaptureTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartCrashCaptureTest, RecordsTheStartValuesAndArms) {
    const StartCase& c = GetParam();
    // Clears what an earlier case recorded, so that the checks below see only values from this
    // start.
    crashReporterStart = CrashReporterStart{};

    SYSTEMTIME before{}, after{};
    // The two readings bracket the call; the recorded start time must lie between them, ends
    // included.
    GetLocalTime(&before);
    StartCrashCapture(c.moduleInstance);
    GetLocalTime(&after);

    EXPECT_EQ(crashReporterStart.crashModule, c.expectedCrashModule);
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    const ToolhelpEntryPoints& toolhelp = crashReporterStart.toolhelpEntryPoints;
    EXPECT_EQ(reinterpret_cast<void*>(toolhelp.createSnapshot),
              reinterpret_cast<void*>(GetProcAddress(kernel, "CreateToolhelp32Snapshot")));
    EXPECT_EQ(reinterpret_cast<void*>(toolhelp.moduleFirst),
              reinterpret_cast<void*>(GetProcAddress(kernel, "Module32First")));
    EXPECT_EQ(reinterpret_cast<void*>(toolhelp.moduleNext),
              reinterpret_cast<void*>(GetProcAddress(kernel, "Module32Next")));
    // Two nulls would also compare equal above; this rules that out for the last entry point.
    EXPECT_NE(reinterpret_cast<void*>(toolhelp.moduleNext), nullptr);
    EXPECT_TRUE(SystemTimeNotAfter(before, crashReporterStart.programStartTime));
    EXPECT_TRUE(SystemTimeNotAfter(crashReporterStart.programStartTime, after));

    EXPECT_EQ(crashCaptureState.installCount, 1);
    EXPECT_EQ(ReadEntry(), JumpToNullFilterStub());
    EXPECT_EQ(RegisteredFilter(), &CrashFilter);
}

// Kernel32 stands for the instance because it differs from the executable's own module. A given
// handle must be recorded as it is, and a null one replaced by the executable's.
INSTANTIATE_TEST_SUITE_P(Modules, StartCrashCaptureTest,
                         ::testing::Values(StartCase{"ProgramInstance", GetModuleHandleW(L"kernel32"),
                                                     GetModuleHandleW(L"kernel32")},
                                           StartCase{"NoInstanceYet", nullptr, GetModuleHandleW(nullptr)}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Shutdown disarms only what start-up armed, once.
TEST_F(CrashCaptureTest, ShutDownRemovesTheHooksOnlyWhileCaptureIsActive) {
    appState = AppState{};
    handOver = HandOverState{};
    StartCrashCapture(nullptr);
    // The hooks are in place but the flag is off: ShutDown must go by the flag and not by the
    // install count.
    appState.crashCaptureActive = false;
    ShutDown();
    EXPECT_EQ(crashCaptureState.installCount, 1);
    EXPECT_EQ(ReadEntry(), JumpToNullFilterStub());
    EXPECT_NE(crashCaptureState.reserveBlock, nullptr);

    appState.crashCaptureActive = true;
    ShutDown();
    // ShutDown clears the flag itself, which makes a repeated call harmless to the count.
    EXPECT_FALSE(appState.crashCaptureActive);
    EXPECT_EQ(crashCaptureState.installCount, 0);
    EXPECT_EQ(ReadEntry(), originalEntry_);
    EXPECT_EQ(crashCaptureState.reserveBlock, nullptr);

    // A second shutdown finds the flag clear and leaves the count alone.
    ShutDown();
    EXPECT_EQ(crashCaptureState.installCount, 0);
}

}  // namespace

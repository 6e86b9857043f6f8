// Guarded blocks: faults in the body come back as false on the faulting thread, after the
// fault callback saw them; everything that is not a fault passes through untouched.
#include "crash/guarded_call_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// What the fault callbacks saw, in order, from whichever thread.
struct SeenFault {
    DWORD code;
    DWORD threadId;
    ULONG_PTR accessKind;  // access violations: 0 read, 1 write
    ULONG_PTR accessAddress;
};

// Two threads can run the callback at the same moment, and a vector cannot take two push_backs at
// once, so entries are added and copied out under this lock.
SRWLOCK seenLock = SRWLOCK_INIT;
std::vector<SeenFault> seen;

// Stores the id of the thread the callback runs on, which the tests then compare with the thread
// that faulted.
LONG RecordFault(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    SeenFault fault{record.ExceptionCode, GetCurrentThreadId(), 0, 0};
    // An access violation carries two parameters, the kind of access and the address. An integer
    // division by zero carries none, so both fields keep their 0; entries beyond NumberParameters
    // have no meaning.
    if (record.NumberParameters >= 2) {
        fault.accessKind = record.ExceptionInformation[0];
        fault.accessAddress = record.ExceptionInformation[1];
    }
    AcquireSRWLockExclusive(&seenLock);
    seen.push_back(fault);
    // The lock must be free again before the callback goes on: FaultAgainInsideTheCallback opens
    // another guard after this call, whose callback takes the lock anew, and an SRW lock cannot be
    // taken twice by one thread.
    ReleaseSRWLockExclusive(&seenLock);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::vector<SeenFault> SeenSoFar() {
    AcquireSRWLockShared(&seenLock);
    std::vector<SeenFault> copy = seen;
    ReleaseSRWLockShared(&seenLock);
    return copy;
}

class GuardedCallTest : public ::testing::Test {
protected:
    // The list is shared by the whole file, so entries left by an earlier test would spoil the
    // size checks.
    void SetUp() override { seen.clear(); }
};

void WriteToNull(void*) {
    // The pointer itself is volatile so that the compiler cannot know it is null and drop or
    // replace the store; the volatile int behind it makes the store count as a side effect.
    volatile int* volatile target = nullptr;
    *target = 1;
}

void DivideByZero(void*) {
    // Both operands unknown to the compiler, which would otherwise turn 1 / x into compares.
    volatile int dividend = 1;
    volatile int zero = 0;
    // Storing into a volatile keeps the division alive although nobody uses its result.
    volatile int quotient = dividend / zero;
    (void)quotient;
}

// Reads the first byte of `context`, an address that is reserved but not committed.
void ReadReservedPage(void* context) {
    // The value is thrown away, so only volatile makes the compiler perform the read that has to
    // fault.
    volatile const char* source = static_cast<const char*>(context);
    (void)*source;
}

void MarkRun(void* context) { *static_cast<bool*>(context) = true; }

struct FaultCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    GuardedBody body;
    DWORD code;
};

// GuardedCallTest brings the SetUp that empties the list before each case; the other base brings
// only the parameter.
class GuardedFaultTest : public GuardedCallTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(GuardedFaultTest, IsCaughtAndSeenOnTheFaultingThread) {
    const FaultCase& c = GetParam();
    // Reserving without committing keeps the range from being given to another allocation while
    // any access to it still faults. Of the three bodies only ReadReservedPage looks at this
    // address; the other two ignore their context.
    void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(reserved, nullptr);

    EXPECT_FALSE(RunGuarded(c.body, reserved, RecordFault));
    // MEM_RELEASE demands a size of 0 and the base address. It comes before the ASSERT below,
    // which would leave the function on failure.
    VirtualFree(reserved, 0, MEM_RELEASE);

    const std::vector<SeenFault> faults = SeenSoFar();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].code, c.code);
    EXPECT_EQ(faults[0].threadId, GetCurrentThreadId());
}

INSTANTIATE_TEST_SUITE_P(Faults, GuardedFaultTest,
                         ::testing::Values(FaultCase{"NullWrite", WriteToNull, EXCEPTION_ACCESS_VIOLATION},
                                           FaultCase{"DivideByZero", DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
                                           FaultCase{"ReservedRead", ReadReservedPage, EXCEPTION_ACCESS_VIOLATION}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(GuardedCallTest, TheCallbackSeesTheFaultItself) {
    EXPECT_FALSE(RunGuarded(WriteToNull, nullptr, RecordFault));
    const std::vector<SeenFault> faults = SeenSoFar();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].accessKind, 1u);  // a write
    EXPECT_EQ(faults[0].accessAddress, 0u);
}

TEST_F(GuardedCallTest, ABodyThatReturnsGivesTrueAndNoCallback) {
    bool ran = false;
    EXPECT_TRUE(RunGuarded(MarkRun, &ran, RecordFault));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(SeenSoFar().empty());
}

TEST_F(GuardedCallTest, AFaultWithoutCallbackGivesFalse) { EXPECT_FALSE(RunGuarded(WriteToNull, nullptr)); }

// The crash filter of a guard makes a whole report, which opens guards of its own.
bool innerGuardResult = true;
LONG FaultAgainInsideTheCallback(EXCEPTION_POINTERS* pointers) {
    RecordFault(pointers);
    // The outer fault is still being handled here, so this guard is nested in the callback and not
    // in the body. RecordFault has already stored the outer fault, which puts the access violation
    // at index 0 and the division at index 1.
    innerGuardResult = RunGuarded(DivideByZero, nullptr, RecordFault);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(GuardedCallTest, AGuardInsideTheCallbackCatchesItsOwnFault) {
    // Set to true first, so that a false afterwards can only come from the guard inside the
    // callback.
    innerGuardResult = true;
    EXPECT_FALSE(RunGuarded(WriteToNull, nullptr, FaultAgainInsideTheCallback));
    EXPECT_FALSE(innerGuardResult);
    const std::vector<SeenFault> faults = SeenSoFar();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(faults[1].code, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO));
    EXPECT_EQ(faults[1].threadId, GetCurrentThreadId());
}

// The body goes on after an inner guard took a fault, and the outer guard is untouched.
void FaultInsideAnInnerGuard(void* context) {
    *static_cast<bool*>(context) = RunGuarded(WriteToNull, nullptr, RecordFault);
}

TEST_F(GuardedCallTest, AnInnerGuardTakesTheFaultAndTheOuterBodyGoesOn) {
    bool innerResult = true;
    EXPECT_TRUE(RunGuarded(FaultInsideAnInnerGuard, &innerResult, RecordFault));
    EXPECT_FALSE(innerResult);
    // Both guards use RecordFault, so a fault that also reached the outer guard would show as a
    // second entry.
    EXPECT_EQ(SeenSoFar().size(), 1u);
}

// Once an inner guard has ended normally, a fault belongs to the outer one again.
void FaultAfterAnInnerGuard(void* context) {
    // Runs to its end and sets the caller's flag, which proves that the inner guard was opened and
    // closed before the fault below.
    RunGuarded(MarkRun, context, RecordFault);
    WriteToNull(nullptr);
}

TEST_F(GuardedCallTest, AFaultAfterAnInnerGuardEndedGoesToTheOuterGuard) {
    bool innerRan = false;
    EXPECT_FALSE(RunGuarded(FaultAfterAnInnerGuard, &innerRan, RecordFault));
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(SeenSoFar().size(), 1u);
}

void ThrowAndCatch(void* context) {
    try {
        // MSVC carries a C++ throw as a structured exception, so it takes the same road through
        // the system as a fault, and the guard has to tell the two apart.
        throw std::runtime_error("inside the guard");
    } catch (const std::runtime_error&) {
        *static_cast<bool*>(context) = true;
    }
}

TEST_F(GuardedCallTest, ACppExceptionCaughtInsideTheBodyPassesUntouched) {
    bool caught = false;
    EXPECT_TRUE(RunGuarded(ThrowAndCatch, &caught, RecordFault));
    EXPECT_TRUE(caught);
    EXPECT_TRUE(SeenSoFar().empty());
}

void Throw(void*) { throw std::runtime_error("out of the guard"); }

// An exception that leaves an inner guard's body takes that guard off: a later fault
// goes to the outer guard, not to the inner one's abandoned frame.
void ThrowOutOfAnInnerGuardThenFault(void* context) {
    try {
        // This call does not return: the exception passes through RunGuarded to the catch below,
        // so the guard has to be taken off during unwinding and not by a normal return.
        RunGuarded(Throw, nullptr, RecordFault);
    } catch (const std::runtime_error&) {
        *static_cast<bool*>(context) = true;
    }
    WriteToNull(nullptr);
}

TEST_F(GuardedCallTest, ACppExceptionLeavingAnInnerGuardTakesThatGuardOff) {
    bool caught = false;
    EXPECT_FALSE(RunGuarded(ThrowOutOfAnInnerGuardThenFault, &caught, RecordFault));
    EXPECT_TRUE(caught);
    EXPECT_EQ(SeenSoFar().size(), 1u);
}

// Software exceptions that their raisers handle: a guard must not take them.
constexpr ULONG_PTR RaisedByThisTest = 0x7E57;

// Plays the raiser's own handler. Continuing execution makes RaiseException return, so
// RaiseSignals goes on with its next line. Exceptions without the marker, such as the one
// OutputDebugStringA raises, are passed on to whoever else handles them.
LONG CALLBACK ContinueAfterOwnRaise(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.NumberParameters == 1 && record.ExceptionInformation[0] == RaisedByThisTest) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void Raise(DWORD code) {
    const ULONG_PTR marker = RaisedByThisTest;
    // Flags of 0 make the exception continuable; without that, continuing execution would itself
    // raise another exception.
    RaiseException(code, 0, 1, &marker);
}

void RaiseSignals(void* context) {
    OutputDebugStringA("guarded call test\n");
    Raise(EXCEPTION_BREAKPOINT);
    Raise(EXCEPTION_SINGLE_STEP);
    Raise(0xE06D7363);  // an MSVC-built library's C++ exception
    Raise(0x20000001);  // a code of an application's own
    *static_cast<bool*>(context) = true;
}

TEST_F(GuardedCallTest, DebugAndSoftwareExceptionsPassUntouched) {
    // The 0 puts this handler at the end of the vectored list, so handlers registered earlier see
    // each exception before this one settles it.
    void* const handler = AddVectoredExceptionHandler(0, ContinueAfterOwnRaise);
    ASSERT_NE(handler, nullptr);
    bool finished = false;
    EXPECT_TRUE(RunGuarded(RaiseSignals, &finished, RecordFault));
    RemoveVectoredExceptionHandler(handler);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(SeenSoFar().empty());
}

volatile LONG unhandledFilterCalls = 0;
LONG WINAPI CountUnhandled(EXCEPTION_POINTERS*) {
    InterlockedIncrement(&unhandledFilterCalls);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(GuardedCallTest, AGuardedFaultNeverReachesTheUnhandledExceptionFilter) {
    unhandledFilterCalls = 0;
    // The filter belongs to the whole process, so the previous one is kept and put back below for
    // the tests that follow.
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(CountUnhandled);
    EXPECT_FALSE(RunGuarded(WriteToNull, nullptr, RecordFault));
    EXPECT_FALSE(RunGuarded(DivideByZero, nullptr, nullptr));
    SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(unhandledFilterCalls, 0);
    // Two guards took a fault but only the first had a callback, hence one entry.
    EXPECT_EQ(SeenSoFar().size(), 1u);
}

// Two threads, each inside a guard at the same moment, fault differently.
struct RacingThread {
    GuardedBody fault;
    HANDLE inside;  // set once this thread's guard is active
    // The partner's `inside` event, which this thread waits for before it faults.
    HANDLE otherInside;
    bool guardResult;
};

void WaitForBothThenFault(void* context) {
    auto* thread = static_cast<RacingThread*>(context);
    // Signalling has to come before waiting; the other way round both threads would wait for each
    // other forever. Once both are past the wait, both guards are active.
    SetEvent(thread->inside);
    WaitForSingleObject(thread->otherInside, INFINITE);
    thread->fault(nullptr);
}

DWORD WINAPI RunRacingThread(void* context) {
    auto* thread = static_cast<RacingThread*>(context);
    thread->guardResult = RunGuarded(WaitForBothThenFault, thread, RecordFault);
    return 0;
}

TEST_F(GuardedCallTest, FaultsOnTwoThreadsAtOnceGoToEachThreadsOwnGuard) {
    // Manual-reset events that start unset: once set they stay set, so it does not matter which
    // thread arrives at its wait later.
    HANDLE inside[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The events are crossed over: what one thread sets is what the other waits for. The results
    // start as true, so a false must have been written by RunRacingThread.
    RacingThread racing[2] = {{WriteToNull, inside[0], inside[1], true}, {DivideByZero, inside[1], inside[0], true}};
    DWORD ids[2] = {};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, RunRacingThread, &racing[i], 0, &ids[i]);
    // Waiting for both threads to end makes it valid to close the events and to read the results
    // and the list, which the threads use until then.
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    for (int i = 0; i < 2; ++i) {
        CloseHandle(threads[i]);
        CloseHandle(inside[i]);
    }

    EXPECT_FALSE(racing[0].guardResult);
    EXPECT_FALSE(racing[1].guardResult);
    const std::vector<SeenFault> faults = SeenSoFar();
    ASSERT_EQ(faults.size(), 2u);
    for (const SeenFault& fault : faults) {
        // The order of the two entries is left to chance, so the expected code follows from the
        // thread id: ids[0] wrote to null, ids[1] divided by zero.
        const DWORD expected = fault.threadId == ids[0] ? EXCEPTION_ACCESS_VIOLATION : EXCEPTION_INT_DIVIDE_BY_ZERO;
        EXPECT_TRUE(fault.threadId == ids[0] || fault.threadId == ids[1]);
        EXPECT_EQ(fault.code, expected);
    }
    EXPECT_NE(faults[0].threadId, faults[1].threadId);
}

volatile LONG countedFaults = 0;
// Counts instead of recording, so the list does not grow by thousands of entries.
LONG CountFault(EXCEPTION_POINTERS*) {
    InterlockedIncrement(&countedFaults);
    return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(GuardedCallTest, ThousandsOfFaultsAreEachCaught) {
    constexpr int Rounds = 10000;
    countedFaults = 0;
    int caught = 0;
    for (int i = 0; i < Rounds; ++i) {
        // Even rounds divide and odd rounds write, 5000 of each, so the two kinds of fault
        // alternate on one thread. The return value and the callback are counted separately, and
        // both must reach 10000.
        if (!RunGuarded(i % 2 ? WriteToNull : DivideByZero, nullptr, CountFault)) ++caught;
    }
    EXPECT_EQ(caught, Rounds);
    EXPECT_EQ(countedFaults, Rounds);
}

}  // namespace

/*
 * Checks when OwnedHandle closes the handle it holds: on destruction, on Reset and when a move
 * assignment replaces it, but not after Release. The tests create real events and ask the system
 * whether each handle value is still open. The question has to follow the closing directly,
 * because the system may give a closed value to a new handle.
 */
#include "win32/owned_handle_win.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// GetHandleInformation fails for a value that is no longer open, so its result is the answer and
// the flags go unused.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(OwnedHandle, ClosesWhatItHoldsOnceItGoes) {
    const HANDLE event = NewEvent();
    ASSERT_TRUE(IsOpen(event));
    { const OwnedHandle owner(event); }
    EXPECT_FALSE(IsOpen(event));
}

TEST(OwnedHandle, AMoveHandsTheDutyOverAndClosesWhatTheTargetHeld) {
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    OwnedHandle target(second);
    {
        OwnedHandle source(first);
        // The target already holds second, so taking over first must close second at once. The
        // emptied source then leaves its scope without closing first.
        target = std::move(source);
        EXPECT_FALSE(IsOpen(second));
        EXPECT_FALSE(source.valid());
    }
    EXPECT_TRUE(IsOpen(first));
    EXPECT_EQ(target.get(), first);
    OwnedHandle moved(std::move(target));
    EXPECT_FALSE(target.valid());
    moved.Reset();
    EXPECT_FALSE(IsOpen(first));
}

TEST(OwnedHandle, ReleaseLetsGoWithoutClosing) {
    const HANDLE event = NewEvent();
    {
        OwnedHandle owner(event);
        EXPECT_EQ(owner.Release(), event);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_TRUE(IsOpen(event));
    // After Release the duty to close is back with the test.
    CloseHandle(event);
}

TEST(OwnedHandle, ResetClosesTheOldAndKeepsTheNew) {
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    OwnedHandle owner(first);
    owner.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
    EXPECT_EQ(owner.get(), second);
}

// Null and INVALID_HANDLE_VALUE are both "none": neither is closed or counted as held.
TEST(OwnedHandle, NeitherFailureValueIsHeld) {
    for (const HANDLE none : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        OwnedHandle owner(none);
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_FALSE(OwnedHandle().valid());
}

}  // namespace

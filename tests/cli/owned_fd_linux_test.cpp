/*
 * Checks that OwnedFd closes its descriptor exactly when it should, by asking the kernel whether
 * the number is still open after each scope, move, reset or release.
 */
#include "cli/owned_fd_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int NewFd() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(OwnedFd, ClosesWhatItHoldsOnceItGoes) {
    const int fd = NewFd();
    ASSERT_TRUE(IsOpen(fd));
    { const OwnedFd owner(fd); }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(OwnedFd, AMoveHandsTheDutyOverAndClosesWhatTheTargetHeld) {
    const int first = NewFd();
    const int second = NewFd();
    OwnedFd target(second);
    {
        OwnedFd source(first);
        target = std::move(source);
        EXPECT_FALSE(IsOpen(second));
        EXPECT_EQ(source.get(), -1);
    }
    // `source` is gone by now; had it kept the number, its destructor would have closed it.
    EXPECT_TRUE(IsOpen(first));
    OwnedFd moved(std::move(target));
    EXPECT_EQ(target.get(), -1);
    EXPECT_EQ(moved.get(), first);
    moved.Reset();
    EXPECT_FALSE(IsOpen(first));
}

TEST(OwnedFd, ReleaseLetsGoWithoutClosing) {
    const int fd = NewFd();
    {
        OwnedFd owner(fd);
        EXPECT_EQ(owner.Release(), fd);
        EXPECT_EQ(owner.get(), -1);
    }
    EXPECT_TRUE(IsOpen(fd));
    close(fd);
}

}  // namespace

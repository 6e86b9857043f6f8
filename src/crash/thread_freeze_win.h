// Stops every other thread of the process, so that after a crash no further transfer is
// issued and no window code runs while the report is made and the user is asked.
#pragma once

#include <windows.h>

// Threads a thaw can set going again; threads beyond it are frozen all the same.
inline constexpr int FrozenThreadCapacity = 1024;

struct FrozenThreads {
    int count;  // suspended by the freeze
    int recorded;
    DWORD ids[FrozenThreadCapacity];
};

// Suspends every thread of this process but the calling one, each known to have stopped
// (its context read back) before this returns. Threads started afterwards run.
void FreezeOtherThreads(FrozenThreads& frozen);
// Resumes what FreezeOtherThreads suspended and recorded.
void ThawThreads(FrozenThreads& frozen);

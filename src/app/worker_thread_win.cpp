#include "app/worker_thread_win.h"

#include <memory>
#include <new>

#include "app/worker_platform_win.h"
#include "engine/stream_transfers_win.h"
#include "engine/worker_loop.h"
#include "state/app_state_win.h"

DWORD WINAPI TestWorker(void*) {
    Win32WorkerPlatform platform;
    StreamTransfers transfers{appState.slots, &appState.completionPort};
    // The tuner's row lives as long as the thread. On the heap: the run keeps a record for
    // every lane there can be, more than a thread's stack should hold.
    const std::unique_ptr<WorkerState> state(new (std::nothrow) WorkerState{});
    if (!state) return 1;  // as when waiting for a command fails: the window sees the worker gone
    return static_cast<DWORD>(RunWorker(platform, transfers, *state));
}

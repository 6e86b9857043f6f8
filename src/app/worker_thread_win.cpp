#include "app/worker_thread_win.h"

#include "app/worker_platform_win.h"
#include "engine/stream_transfers_win.h"
#include "engine/worker_loop.h"
#include "state/app_state_win.h"

DWORD WINAPI TestWorker(void*) {
    Win32WorkerPlatform platform;
    StreamTransfers transfers{appState.slots};
    WorkerState state{};  // the tuner's row lives as long as the thread
    return static_cast<DWORD>(RunWorker(platform, transfers, state));
}

#include "engine/test_worker_win.h"

#include "engine/stream_transfers_win.h"
#include "engine/test_loop.h"
#include "engine/worker_operations_win.h"

DWORD WINAPI TestWorker(void*) {
    Win32WorkerPlatform platform;
    StreamTransfers transfers;
    WorkerState state{};  // the tuner's row lives as long as the thread
    return static_cast<DWORD>(RunWorker(platform, transfers, state));
}

// The lanes' transfers on Win32: one overlapped request per lane on its stream's handle,
// with its own event and buffers, all in flight together.
#pragma once

#include "engine/engine_operations.h"
#include "engine/io_slot_win.h"

class StreamTransfers final : public TransferOperations {
public:
    // The lanes the requests run on, opened by the caller. One wait takes at most
    // MAXIMUM_WAIT_OBJECTS events; a test with more lanes in flight waits on a completion
    // port instead: `completionPort` points at the one the test's handles are tied to, or
    // at null for a test that waits on the events.
    explicit StreamTransfers(IoSlot* slots, const HANDLE* completionPort = nullptr)
        : slots_(slots), completionPort_(completionPort) {}

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override;
    bool WaitForTransfers(const uint32_t* streams, uint32_t count) override;
    bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) override;
    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override;
    // The performance counter: a completion is timed when the worker sees it.
    uint64_t Nanoseconds() override;
    uint8_t* WriteBuffer(uint32_t stream) override;
    const uint8_t* ReadBuffer(uint32_t stream) override;

private:
    HANDLE Port() const { return completionPort_ ? *completionPort_ : nullptr; }
    bool WaitOnPort(const uint32_t* lanes, uint32_t count, bool all, uint32_t* completed);

    IoSlot* slots_;
    const HANDLE* completionPort_;
    // Completions taken from the lanes' request records leave their packets in the port;
    // counted so that the port is emptied now and then and never grows without bound.
    uint32_t packetsLeft_ = 0;
};

// Ties the handles of a test's streams (each the handle of its first lane, `depth` lanes
// apart) to a new completion port: null when none could be made or a handle could not be
// tied to it. Requests that complete at once queue no packet where the system allows it.
HANDLE CreateLanePort(const IoSlot* slots, uint32_t streamCount, uint32_t depth);

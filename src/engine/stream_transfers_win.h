// The streams' transfers on Win32: one overlapped request per stream on its own handle,
// event and buffers, all in flight together.
#pragma once

#include "engine/engine_operations.h"
#include "engine/io_slot_win.h"

class StreamTransfers final : public TransferOperations {
public:
    // The streams the requests run on: MaxStreams of them, opened by the caller.
    explicit StreamTransfers(IoSlot* slots) : slots_(slots) {}

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override;
    bool WaitForTransfers(const uint32_t* streams, uint32_t count) override;
    bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) override;
    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override;
    // The performance counter: a completion is timed when the worker sees it.
    uint64_t Nanoseconds() override;
    uint8_t* WriteBuffer(uint32_t stream) override;
    const uint8_t* ReadBuffer(uint32_t stream) override;

private:
    IoSlot* slots_;
};

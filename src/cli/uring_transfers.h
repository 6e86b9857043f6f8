// The engine's transfers on Linux: each lane's request goes into one io_uring. A stream of
// depth D owns lanes stream * D .. stream * D + D - 1, which share its descriptor; each
// lane has its own buffers. Requests are prepared when started and submitted together when
// the engine next waits. The ring belongs to the thread that opened it: only that thread
// may start and wait.
#pragma once

#include <cstdint>
#include <memory>

#include "cli/direct_target.h"
#include "engine/engine_operations.h"

class UringTransfers final : public TransferOperations {
public:
    UringTransfers();
    ~UringTransfers();
    UringTransfers(const UringTransfers&) = delete;
    UringTransfers& operator=(const UringTransfers&) = delete;

    // A ring deep enough for a request on every one of streamCount x depth lanes, and
    // page-aligned buffers of `bufferBytes` per lane; the write buffers hold zeros or the
    // program's pattern. False with the errno value in *error.
    bool Open(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes, bool zeros, int* error);
    // Depth 1: a lane per stream.
    bool Open(uint32_t streamCount, uint32_t bufferBytes, bool zeros, int* error) {
        return Open(streamCount, 1, bufferBytes, zeros, error);
    }
    // Refills every lane's write buffer: zeros, or the pattern from `seed` (the same
    // bytes in every lane). Open fills them with a seed taken from the clock.
    void FillWriteBuffers(bool zeros, uint32_t seed);
    // The target the next requests go to (its descriptors and alignment); null: none.
    // Requests still queued or in flight finish first, so none outlives its target.
    void UseTarget(const DirectTarget* target);

    // Why a lane's last request failed, as an errno value (EINVAL: refused as unaligned
    // or longer than the buffer; EBADF: no target descriptor for its stream; else the
    // system's), or 0 when it did not.
    int TransferError(uint32_t stream) const;

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override;
    bool WaitForTransfers(const uint32_t* streams, uint32_t count) override;
    // Submits what is queued and reaps completions until one listed lane's request has
    // completed; the others go on in flight.
    bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) override;
    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override;
    uint64_t Nanoseconds() override;  // CLOCK_MONOTONIC
    uint8_t* WriteBuffer(uint32_t stream) override;
    const uint8_t* ReadBuffer(uint32_t stream) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

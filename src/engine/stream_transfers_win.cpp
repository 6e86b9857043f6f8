#include "engine/stream_transfers_win.h"

namespace {

// After a wait that failed the requests may still be in flight: stop them and let each end
// before the buffers and request records are used again.
void CancelAndEnd(IoSlot* slots, const uint32_t* streams, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        IoSlot& slot = slots[streams[i]];
        CancelIo(slot.handle);
        DWORD ignored = 0;
        GetOverlappedResult(slot.handle, &slot.overlapped, &ignored, TRUE);
    }
}

}  // namespace

RequestStart StreamTransfers::StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) {
    IoSlot& slot = slots_[stream];
    slot.overlapped.Internal = 0;
    slot.overlapped.InternalHigh = 0;
    slot.overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    slot.overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    slot.overlapped.hEvent = slot.event;
    // The calls reset the event themselves when they begin. The byte count is taken from
    // the request record once it has completed, never from the call.
    const BOOL done = kind == TransferKind::Read
                          ? ReadFile(slot.handle, slot.readBuffer, length, nullptr, &slot.overlapped)
                          : WriteFile(slot.handle, slot.writeBuffer, length, nullptr, &slot.overlapped);
    if (done) return RequestStart::Done;
    return GetLastError() == ERROR_IO_PENDING ? RequestStart::Pending : RequestStart::Failed;
}

bool StreamTransfers::WaitForTransfers(const uint32_t* streams, uint32_t count) {
    HANDLE events[MaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i) events[i] = slots_[streams[i]].event;
    const DWORD result = WaitForMultipleObjects(count, events, TRUE, INFINITE);
    // With wait-all, any index in the range means that every event is signalled.
    if (result < WAIT_OBJECT_0 + count) return true;
    CancelAndEnd(slots_, streams, count);
    return false;
}

bool StreamTransfers::WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) {
    // A request that has already completed is taken without a wait: the status in its
    // request record says so, and a wait costs a call into the system per request.
    for (uint32_t i = 0; i < count; ++i) {
        if (HasOverlappedIoCompleted(&slots_[streams[i]].overlapped)) {
            *completed = streams[i];
            return true;
        }
    }
    HANDLE events[MaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i) events[i] = slots_[streams[i]].event;
    // The first signalled event in the list: the caller rotates the list so that every
    // stream comes first in turn.
    const DWORD result = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (result < WAIT_OBJECT_0 + count) {
        *completed = streams[result - WAIT_OBJECT_0];
        return true;
    }
    CancelAndEnd(slots_, streams, count);
    return false;
}

bool StreamTransfers::TransferResult(uint32_t stream, uint32_t* bytesMoved) {
    IoSlot& slot = slots_[stream];
    DWORD bytes = 0;
    const BOOL ok = GetOverlappedResult(slot.handle, &slot.overlapped, &bytes, FALSE);
    *bytesMoved = bytes;
    return ok != FALSE;
}

uint64_t StreamTransfers::Nanoseconds() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const auto ticks = static_cast<uint64_t>(counter.QuadPart);
    const auto perSecond = static_cast<uint64_t>(frequency);
    // Whole seconds and the rest apart, so that a counter of days does not overflow.
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

uint8_t* StreamTransfers::WriteBuffer(uint32_t stream) { return slots_[stream].writeBuffer; }

const uint8_t* StreamTransfers::ReadBuffer(uint32_t stream) { return slots_[stream].readBuffer; }

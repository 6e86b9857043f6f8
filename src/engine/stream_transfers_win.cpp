#include "engine/stream_transfers_win.h"

namespace {

// Packets a port may hold from completions taken without it before it is emptied: each
// request queues at most one, so the port never holds more than this and a test's lanes.
constexpr uint32_t PortDrainThreshold = 1024;
constexpr ULONG PortEntriesPerCall = 64;

// After a wait that failed the requests may still be in flight: stop them and let each end
// before the buffers and request records are used again. Lanes of one stream share its
// handle, so each request is cancelled by its own record, never the handle's others.
void CancelAndEnd(IoSlot* slots, const uint32_t* streams, uint32_t count, bool sharedHandles) {
    for (uint32_t i = 0; i < count; ++i) {
        IoSlot& slot = slots[streams[i]];
        if (sharedHandles) {
            CancelIoEx(slot.handle, &slot.overlapped);
        } else {
            CancelIo(slot.handle);
        }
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
    const RequestStart start = done                                ? RequestStart::Done
                               : GetLastError() == ERROR_IO_PENDING ? RequestStart::Pending
                                                                    : RequestStart::Failed;
    // Counted as if every issued request queued a packet: where the system skips those of
    // requests done at once, the port is only emptied a little earlier than needed.
    if (start != RequestStart::Failed && Port()) ++packetsLeft_;
    return start;
}

bool StreamTransfers::WaitOnPort(const uint32_t* lanes, uint32_t count, bool all, uint32_t* completed) {
    const HANDLE port = Port();
    OVERLAPPED_ENTRY entries[PortEntriesPerCall];
    // The request records say which requests are over; a packet only wakes the wait. So a
    // packet of a lane not asked about, or of a request already taken, is simply dropped.
    for (;;) {
        bool every = true;
        for (uint32_t i = 0; i < count; ++i) {
            const bool over = HasOverlappedIoCompleted(&slots_[lanes[i]].overlapped);
            if (over && !all) {
                *completed = lanes[i];
                if (packetsLeft_ >= PortDrainThreshold) {
                    ULONG removed = 0;
                    while (GetQueuedCompletionStatusEx(port, entries, PortEntriesPerCall, &removed, 0, FALSE) &&
                           removed == PortEntriesPerCall) {
                    }
                    packetsLeft_ = 0;
                }
                return true;
            }
            every = every && over;
        }
        if (all && every) return true;
        ULONG removed = 0;
        if (!GetQueuedCompletionStatusEx(port, entries, PortEntriesPerCall, &removed, INFINITE, FALSE)) {
            CancelAndEnd(slots_, lanes, count, true);
            return false;
        }
        packetsLeft_ -= removed < packetsLeft_ ? removed : packetsLeft_;
    }
}

bool StreamTransfers::WaitForTransfers(const uint32_t* streams, uint32_t count) {
    if (Port()) return WaitOnPort(streams, count, true, nullptr);
    HANDLE events[MaxStreams] = {};
    for (uint32_t i = 0; i < count; ++i) events[i] = slots_[streams[i]].event;
    const DWORD result = WaitForMultipleObjects(count, events, TRUE, INFINITE);
    // With wait-all, any index in the range means that every event is signalled.
    if (result < WAIT_OBJECT_0 + count) return true;
    CancelAndEnd(slots_, streams, count, false);
    return false;
}

bool StreamTransfers::WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) {
    if (Port()) return WaitOnPort(streams, count, false, completed);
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
    CancelAndEnd(slots_, streams, count, false);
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

HANDLE CreateLanePort(const IoSlot* slots, uint32_t streamCount, uint32_t depth) {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!port) return nullptr;
    for (uint32_t s = 0; s < streamCount; ++s) {
        const HANDLE handle = slots[s * depth].handle;
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr) continue;  // its requests fail
        // A duplicate shares the file of the handle it was made from, and a file is tied to
        // one port once: tying it again is refused, and it stays tied. The first handle
        // must be tied, or nothing would wake the waits.
        if (!CreateIoCompletionPort(handle, port, 0, 0) && (s == 0 || GetLastError() != ERROR_INVALID_PARAMETER)) {
            CloseHandle(port);
            return nullptr;
        }
        SetFileCompletionNotificationModes(handle, FILE_SKIP_COMPLETION_PORT_ON_SUCCESS);
    }
    return port;
}

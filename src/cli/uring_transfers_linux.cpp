#include "cli/uring_transfers.h"

#include <liburing.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "cli/completion_wait.h"
#include "core/write_pattern.h"

namespace {

// Pages of 2 MB where the system lends them: one such page is pinned for a request as one
// piece, where 4 KB pages are pinned, marked and released one by one (about half of the
// worker's processor time at 1 MB requests on a RAM-backed device).
constexpr size_t HugePageBytes = size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages are touched
#endif

// Anonymous memory for the buffers of every stream, aligned to a 2 MB page when it spans
// one, asked for in 2 MB pages, and populated when made, so that the first measured pass
// does not pay for page faults; fresh pages read as zeros.
class Mapping {
public:
    Mapping() = default;
    ~Mapping() { Unmap(); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool Map(size_t bytes) {
        Unmap();
        const size_t slack = bytes >= HugePageBytes ? HugePageBytes : 0;
        void* address = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED) return false;
        uint8_t* start = static_cast<uint8_t*>(address);
        if (slack != 0) {
            // Keep the aligned part: the slack before and after goes back.
            uint8_t* aligned = reinterpret_cast<uint8_t*>(
                (reinterpret_cast<uintptr_t>(start) + HugePageBytes - 1) & ~(uintptr_t{HugePageBytes} - 1));
            const size_t head = static_cast<size_t>(aligned - start);
            if (head != 0) munmap(start, head);
            if (head != slack) munmap(aligned + bytes, slack - head);
            start = aligned;
            madvise(start, bytes, MADV_HUGEPAGE);  // a hint: without it, 4 KB pages
        }
        data_ = start;
        bytes_ = bytes;
        if (madvise(data_, bytes_, MADV_POPULATE_WRITE) != 0) memset(data_, 0, bytes_);
        return true;
    }
    void Unmap() {
        if (data_) munmap(data_, bytes_);
        data_ = nullptr;
        bytes_ = 0;
    }
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

enum class SlotState : uint8_t {
    Idle,      // no request yet
    Queued,    // prepared in the submission queue, not yet taken by the kernel
    InFlight,  // taken by the kernel, its completion not yet reaped
    Done,      // `result` holds the outcome
};

struct Slot {
    uint8_t* readBuffer = nullptr;  // in the shared mappings
    uint8_t* writeBuffer = nullptr;
    SlotState state = SlotState::Idle;
    io_uring_sqe* entry = nullptr;  // while Queued: still ours to change
    int32_t result = 0;             // when Done: bytes moved, or a negated errno value
    uint32_t length = 0;            // of the last request
};

// The tag of a queued entry that was turned into a no-op: its completion concerns no lane.
constexpr uint64_t NoStream = UINT64_MAX;

uint32_t ClockSeed() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

size_t PageRounded(uint32_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (static_cast<size_t>(bytes) + page - 1) / page * page;
}

bool Outstanding(SlotState state) { return state == SlotState::Queued || state == SlotState::InFlight; }

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Tells the processor that this is a busy wait: a sibling thread of its core gets the
// pipeline, and the loop's exit is not mispredicted.
void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

struct UringTransfers::Impl {
    io_uring ring{};
    bool ringReady = false;
    uint32_t streamCount = 0;  // lanes: the engine's requests name lanes
    uint32_t depth = 1;        // lanes per stream: a lane's descriptor is its stream's, lane / depth
    uint32_t bufferBytes = 0;
    Mapping readBuffers;  // every lane's, one after the other, each page-aligned
    Mapping writeBuffers;
    // Registered with the ring, the buffers are pinned once instead of at every request,
    // and the target's descriptors are looked up once instead of at every request. Either
    // may be refused (a low limit on locked memory, say): requests then name them plainly.
    bool buffersRegistered = false;
    bool filesRegistered = false;
    Slot slots[MaxLanes];
    const DirectTarget* target = nullptr;
    // Tags of the entries the kernel has not taken yet, in queue order: it takes them from
    // the front. Each lane has at most one request outstanding and the ring holds no more
    // entries than MaxLanes, so this never overflows.
    uint64_t queue[MaxLanes] = {};
    uint32_t queueCount = 0;
    // Whether a completion can be seen from here without entering the kernel: the ring
    // raises a flag when task work waits for this thread (or, with neither cooperative nor
    // deferred task running, posts completions by itself). Without it, waits only sleep.
    bool watchable = false;
    WaitTimes waitTimes;

    ~Impl() {
        if (!ringReady) return;
        // The kernel may still be writing into the read buffers: let every request end
        // before the mappings go.
        WaitForAll();
        io_uring_queue_exit(&ring);
    }

    // Moves the entries the kernel has taken since the last look from Queued to InFlight.
    void NoteTaken() {
        const uint32_t waiting = io_uring_sq_ready(&ring);
        const uint32_t taken = queueCount > waiting ? queueCount - waiting : 0;
        for (uint32_t i = 0; i < taken; ++i) {
            if (queue[i] == NoStream) continue;
            Slot& slot = slots[queue[i]];
            slot.state = SlotState::InFlight;
            slot.entry = nullptr;
        }
        memmove(queue, queue + taken, (queueCount - taken) * sizeof queue[0]);
        queueCount -= taken;
    }

    void Reap() {
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_cqe* cqe = nullptr;
        io_uring_for_each_cqe(&ring, head, cqe) {
            const uint64_t tag = io_uring_cqe_get_data64(cqe);
            if (tag < streamCount && slots[tag].state == SlotState::InFlight) {
                slots[tag].state = SlotState::Done;
                slots[tag].result = cqe->res;
            }
            ++seen;
        }
        io_uring_cq_advance(&ring, seen);
    }

    // After the kernel refused the queue: the entries it did not take become no-ops, so
    // that a later submission cannot start them on buffers that have been reused, and
    // their streams fail with the kernel's reason.
    void Discard(int error) {
        for (uint32_t i = 0; i < queueCount; ++i) {
            if (queue[i] == NoStream) continue;
            Slot& slot = slots[queue[i]];
            io_uring_prep_nop(slot.entry);
            io_uring_sqe_set_data64(slot.entry, NoStream);
            slot.entry = nullptr;
            slot.state = SlotState::Done;
            slot.result = -error;
            queue[i] = NoStream;
        }
    }

    bool AnyInFlight() const {
        for (uint32_t i = 0; i < streamCount; ++i) {
            if (slots[i].state == SlotState::InFlight) return true;
        }
        return false;
    }

    WaitPlan PlanOutstanding() const {
        uint32_t requests = 0;
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < streamCount; ++i) {
            if (!Outstanding(slots[i].state)) continue;
            ++requests;
            bytes += slots[i].length;
        }
        return PlanWait(waitTimes, requests, bytes);
    }

    // Spins until a completion has been posted, or task work that would post one waits
    // for this thread, or `until` has come.
    void Watch(uint64_t until) {
        while (io_uring_cq_ready(&ring) == 0 && (IO_URING_READ_ONCE(*ring.sq.kflags) & IORING_SQ_TASKRUN) == 0) {
            if (MonotonicNs() >= until) return;
            CpuRelax();
        }
    }

    bool AnyOutstanding(const uint32_t* streams, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (streams[i] < streamCount && Outstanding(slots[streams[i]].state)) return true;
        }
        return false;
    }

    bool Answered(const uint32_t* streams, uint32_t count, bool any) const {
        return any ? FirstDone(streams, count) < count : !AnyOutstanding(streams, count);
    }

    // The first listed stream whose request has completed; count when none has.
    uint32_t FirstDone(const uint32_t* streams, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (streams[i] < streamCount && slots[streams[i]].state == SlotState::Done) return i;
        }
        return count;
    }

    // Submits whatever is queued (for any stream: the kernel takes the queue in order) and
    // reaps completions until none of the listed streams is outstanding, or with `any`
    // until one of them has completed. With `any`, what is queued goes to the kernel even
    // when a completion is already at hand: the engine starts a stream's next request
    // before it takes the next completion, and that request must not sit in the queue
    // until all the others have been taken. A refused submission then fails only the
    // streams whose requests it held; each is handed back with its reason.
    //
    // A wait with `any` may watch the ring for a while before it sleeps (see
    // cli/completion_wait.h); the time from its submission to the reap that answers it is
    // noted for the way it was taken.
    bool WaitFor(const uint32_t* streams, uint32_t count, bool any = false) {
        bool ok = true;
        bool submitting = true;
        bool planned = false;
        WaitPlan plan;
        uint64_t waitStart = 0;
        for (;;) {
            const bool answered = any && FirstDone(streams, count) < count;
            const bool waiting = !answered && AnyOutstanding(streams, count);
            const bool toSubmit = submitting && queueCount > 0;
            if (!waiting && !(answered && toSubmit)) break;
            if (waiting && any && watchable && !planned) {
                planned = true;
                plan = PlanOutstanding();
                waitStart = MonotonicNs();
            }
            const bool watch = waiting && plan.way == WaitWay::Watch && plan.watchNs > 0;
            const bool sleep = waiting && !watch;
            int result = 0;
            if (toSubmit) {
                // Completions are posted only when the thread asks for them (deferred task
                // running): a submission that does not wait still collects what has ended.
                result = sleep ? io_uring_submit_and_wait(&ring, 1) : io_uring_submit_and_get_events(&ring);
                NoteTaken();
                // EAGAIN or EBUSY: the kernel lacks room until some requests end. A partial
                // submission returns without waiting; the next round submits the rest.
                if ((result == -EAGAIN || result == -EBUSY) && AnyInFlight()) {
                    io_uring_cqe* cqe = nullptr;
                    result = io_uring_wait_cqe(&ring, &cqe);
                } else if (result < 0 && result != -EINTR) {
                    Discard(-result);
                    submitting = false;
                    ok = any;
                    result = 0;
                }
            } else if (sleep) {
                io_uring_cqe* cqe = nullptr;
                result = io_uring_wait_cqe(&ring, &cqe);
            }
            if (watch && result >= 0) {
                // Once per wait: the next round sleeps if the watch saw nothing in time.
                Reap();
                if (!Answered(streams, count, any)) {
                    Watch(waitStart + plan.watchNs);
                    result = io_uring_get_events(&ring);
                }
                plan.watchNs = 0;
            }
            Reap();
            if (result < 0 && result != -EINTR && result != -EAGAIN) {
                // The wait itself broke: nothing more can be learned about the requests.
                return false;
            }
        }
        if (planned) NoteWait(waitTimes, plan.way, MonotonicNs() - waitStart);
        return ok;
    }

    bool WaitForAll() {
        uint32_t all[MaxLanes];
        for (uint32_t i = 0; i < streamCount; ++i) all[i] = i;
        return WaitFor(all, streamCount);
    }
};

UringTransfers::UringTransfers() = default;
UringTransfers::~UringTransfers() = default;

bool UringTransfers::Open(uint32_t streamCount, uint32_t depth, uint32_t bufferBytes, bool zeros, int* error) {
    impl_.reset();
    if (streamCount == 0 || streamCount > MaxStreams || depth == 0 || depth > MaxDepth || bufferBytes == 0) {
        *error = EINVAL;
        return false;
    }
    std::unique_ptr<Impl> state(new (std::nothrow) Impl);
    if (!state) {
        *error = ENOMEM;
        return false;
    }
    const uint32_t lanes = streamCount * depth;
    state->streamCount = lanes;
    state->depth = depth;
    state->bufferBytes = bufferBytes;
    const size_t stride = PageRounded(bufferBytes);
    const size_t mapped = stride * lanes;
    if (!state->readBuffers.Map(mapped) || !state->writeBuffers.Map(mapped)) {
        *error = errno;
        return false;
    }
    for (uint32_t i = 0; i < lanes; ++i) {
        state->slots[i].readBuffer = state->readBuffers.data() + stride * i;
        state->slots[i].writeBuffer = state->writeBuffers.data() + stride * i;
    }
    // Cooperative task running spares an interrupt per completion (the thread collects
    // them when it waits anyway); submit-all keeps one bad entry from holding up the rest.
    // A single issuer with deferred task running goes further: completions are finished
    // in the thread's own calls, in batches, instead of waking it for each one (about 1.2
    // times the 4 KB random reads at 4 and 16 streams on a RAM-backed device). That ties
    // the ring to the thread that opens it. All are hints: an older kernel gets less.
    // The task-run flag tells the worker, without a system call, that a completion waits
    // for it, so that it can watch for one before it sleeps.
    const uint32_t flagChoices[] = {
        IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN |
            IORING_SETUP_TASKRUN_FLAG,
        IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL | IORING_SETUP_TASKRUN_FLAG,
        IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL,
        0,
    };
    int result = -EINVAL;
    for (uint32_t flags : flagChoices) {
        io_uring_params params{};
        params.flags = flags;
        // Every lane's request fits in the submission queue at once.
        result = io_uring_queue_init_params(lanes, &state->ring, &params);
        if (result != -EINVAL) {
            state->watchable = (flags & IORING_SETUP_TASKRUN_FLAG) != 0 || flags == 0;
            break;
        }
    }
    if (result < 0) {
        *error = -result;
        return false;
    }
    state->ringReady = true;
    const iovec buffers[] = {{state->readBuffers.data(), mapped}, {state->writeBuffers.data(), mapped}};
    state->buffersRegistered = io_uring_register_buffers(&state->ring, buffers, 2) == 0;
    impl_ = std::move(state);
    FillWriteBuffers(zeros, ClockSeed());
    return true;
}

void UringTransfers::FillWriteBuffers(bool zeros, uint32_t seed) {
    if (!impl_) return;
    impl_->WaitForAll();
    uint8_t* first = impl_->slots[0].writeBuffer;
    if (zeros) {
        memset(first, 0, impl_->bufferBytes);
    } else {
        FillWritePattern(first, impl_->bufferBytes, seed);
    }
    for (uint32_t i = 1; i < impl_->streamCount; ++i) {
        memcpy(impl_->slots[i].writeBuffer, first, impl_->bufferBytes);
    }
}

void UringTransfers::UseTarget(const DirectTarget* target) {
    if (!impl_) return;
    Impl& state = *impl_;
    state.WaitForAll();
    if (state.filesRegistered) io_uring_unregister_files(&state.ring);
    state.filesRegistered = target && target->streamCount > 0 &&
                            io_uring_register_files(&state.ring, target->fds, target->streamCount) == 0;
    state.target = target;
}

RequestStart UringTransfers::StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) {
    if (!impl_ || stream >= impl_->streamCount) return RequestStart::Failed;
    Impl& state = *impl_;
    Slot& slot = state.slots[stream];
    // Its buffer is still in use by the request before.
    if (Outstanding(slot.state)) return RequestStart::Failed;
    auto refuse = [&slot](int error) {
        slot.state = SlotState::Done;
        slot.result = -error;
        return RequestStart::Failed;
    };

    const DirectTarget* target = state.target;
    const uint32_t owner = stream / state.depth;  // the lanes of a stream share its descriptor
    if (!target || owner >= target->streamCount || target->fds[owner] < 0) return refuse(EBADF);
    uint8_t* buffer = kind == TransferKind::Read ? slot.readBuffer : slot.writeBuffer;
    // Direct I/O that is not aligned fails at best and, on some drivers, moves other bytes
    // than asked: such a request never reaches the kernel.
    const uint32_t alignment = target->sectorSize;
    if (alignment == 0 || offset < 0 || length > state.bufferBytes || offset % alignment != 0 ||
        length % alignment != 0 || reinterpret_cast<uintptr_t>(buffer) % alignment != 0) {
        return refuse(EINVAL);
    }

    io_uring_sqe* entry = state.queueCount < MaxLanes ? io_uring_get_sqe(&state.ring) : nullptr;
    if (!entry) {
        // Only entries turned into no-ops can fill the ring: hand them to the kernel.
        io_uring_submit(&state.ring);
        state.NoteTaken();
        entry = state.queueCount < MaxLanes ? io_uring_get_sqe(&state.ring) : nullptr;
        if (!entry) return refuse(EBUSY);
    }
    // Prepared only: the pass's requests go to the kernel together when it waits.
    const int fd = state.filesRegistered ? static_cast<int>(owner) : target->fds[owner];
    const uint64_t at = static_cast<uint64_t>(offset);
    if (state.buffersRegistered) {
        if (kind == TransferKind::Read) {
            io_uring_prep_read_fixed(entry, fd, buffer, length, at, 0);
        } else {
            io_uring_prep_write_fixed(entry, fd, buffer, length, at, 1);
        }
    } else if (kind == TransferKind::Read) {
        io_uring_prep_read(entry, fd, buffer, length, at);
    } else {
        io_uring_prep_write(entry, fd, buffer, length, at);
    }
    if (state.filesRegistered) entry->flags |= IOSQE_FIXED_FILE;
    io_uring_sqe_set_data64(entry, stream);
    slot.state = SlotState::Queued;
    slot.entry = entry;
    slot.length = length;
    state.queue[state.queueCount++] = stream;
    return RequestStart::Pending;
}

bool UringTransfers::WaitForTransfers(const uint32_t* streams, uint32_t count) {
    if (!impl_) return count == 0;
    bool listed = true;
    for (uint32_t i = 0; i < count; ++i) listed = listed && streams[i] < impl_->streamCount;
    const bool waited = impl_->WaitFor(streams, count);
    return listed && waited;
}

bool UringTransfers::WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) {
    if (!impl_) return false;
    bool listed = true;
    for (uint32_t i = 0; i < count; ++i) listed = listed && streams[i] < impl_->streamCount;
    if (!impl_->WaitFor(streams, count, true) || !listed) return false;
    const uint32_t first = impl_->FirstDone(streams, count);
    if (first == count) return false;
    *completed = streams[first];
    return true;
}

bool UringTransfers::TransferResult(uint32_t stream, uint32_t* bytesMoved) {
    *bytesMoved = 0;
    if (!impl_ || stream >= impl_->streamCount) return false;
    const Slot& slot = impl_->slots[stream];
    if (slot.state != SlotState::Done || slot.result < 0) return false;
    *bytesMoved = static_cast<uint32_t>(slot.result);
    return true;
}

int UringTransfers::TransferError(uint32_t stream) const {
    if (!impl_ || stream >= impl_->streamCount) return EINVAL;
    const Slot& slot = impl_->slots[stream];
    return slot.state == SlotState::Done && slot.result < 0 ? -slot.result : 0;
}

uint8_t* UringTransfers::WriteBuffer(uint32_t stream) {
    return impl_ && stream < impl_->streamCount ? impl_->slots[stream].writeBuffer : nullptr;
}

const uint8_t* UringTransfers::ReadBuffer(uint32_t stream) {
    return impl_ && stream < impl_->streamCount ? impl_->slots[stream].readBuffer : nullptr;
}

uint64_t UringTransfers::Nanoseconds() { return MonotonicNs(); }

#include "engine/test_pass.h"

#include <cstring>

#include "engine/pass_plan.h"

namespace {

// Issues every planned request before it waits for any, then takes each request's byte
// count once it has completed; a read-back is compared only after its read completed.
bool RunPhase(TransferOperations& transfers, const PassPlan& plan, TransferKind kind, bool verify,
              uint32_t* bytes) {
    uint32_t inFlight[MaxStreams];
    uint32_t inFlightCount = 0;
    bool allIssued = true;
    for (uint32_t i = 0; i < plan.requestCount; ++i) {
        const RequestStart start = transfers.StartTransfer(i, kind, plan.requests[i].offset, plan.requests[i].length);
        if (start == RequestStart::Failed) allIssued = false;
        if (start == RequestStart::Pending) inFlight[inFlightCount++] = i;
    }
    // Even a pass that has already failed waits: the buffers and request records of the
    // requests in flight are reused by the next pass.
    const bool waited = inFlightCount == 0 || transfers.WaitForTransfers(inFlight, inFlightCount);
    if (!allIssued || !waited) return false;

    for (uint32_t i = 0; i < plan.requestCount; ++i) {
        uint32_t moved = 0;
        if (!transfers.TransferResult(i, &moved)) return false;
        if (verify) {
            // A short read would leave older data in the buffer to be compared.
            const uint32_t length = plan.requests[i].length;
            if (moved != length || !ReadBackMatches(transfers.ReadBuffer(i), transfers.WriteBuffer(i), length)) {
                return false;
            }
        }
        *bytes += moved;
    }
    return true;
}

}  // namespace

bool ReadBackMatches(const uint8_t* readBack, const uint8_t* written, uint32_t length) {
    return memcmp(readBack, written, length) == 0;
}

uint32_t RunPass(TransferOperations& transfers, TestRun& run) {
    const PassPlan plan = PlanPass(run.currentOffset, run.targetSize, run.blockSize, run.streamCount);
    uint32_t bytes = 0;
    bool ok = RunPhase(transfers, plan, run.mode == Read ? TransferKind::Read : TransferKind::Write, false, &bytes);
    if (ok && (run.mode == WriteRead || run.mode == WriteReadVerify)) {
        uint32_t readBack = 0;  // the rate counts what was written, read-back included in the time only
        ok = RunPhase(transfers, plan, TransferKind::Read, run.mode == WriteReadVerify, &readBack);
    }
    if (!ok) {
        ++run.errorCount;
        bytes = 0;
    }
    run.slotKilobytes += bytes / 1024;
    if (!run.burst) run.currentOffset = NextPassOffset(run.currentOffset, plan.advance, run.targetSize);
    return bytes;
}

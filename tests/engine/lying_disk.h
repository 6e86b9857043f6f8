// A drive that lies, for the tests of stamps and of the whole-target check: it claims
// `claimedSize` bytes and keeps what it is told in memory, unit by unit, through its
// faults: addresses from `aliasPast` on wrap onto the start, writes from `dropPast` on
// are acknowledged and forgotten, the write at `misdirectAt` lands `misdirectBy` off, and
// reads that touch the read-error region fail. Every request completes at once (after
// `msPerRequest`, or `slowMsPerRequest` for writes from `slowPast` on), like a drive that
// answers in the caller's time. Its write buffers hold one pattern, as the programs' do.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/run_tables.h"
#include "engine/engine_operations.h"
#include "engine/fake_engine.h"

class LyingDisk final : public TransferOperations {
public:
    LyingDisk(ScriptedClock& clock, int64_t claimedSize, uint32_t bufferSize = 1 << 20)
        : clock_(clock), claimed_(claimedSize), contents_(static_cast<size_t>(claimedSize), 0) {
        for (uint32_t i = 0; i < MaxStreams; ++i) {
            writeBuffers_[i].resize(bufferSize);
            readBuffers_[i].assign(bufferSize, 0);
            for (uint32_t b = 0; b < bufferSize; ++b) writeBuffers_[i][b] = static_cast<uint8_t>(b * 13 + (b >> 8));
        }
    }

    int64_t aliasPast = -1;
    int64_t dropPast = -1;
    int64_t misdirectAt = -1;
    int64_t misdirectBy = 4096;
    uint32_t dropAfterWrites = 0;  // dropPast holds only for writes after this many
    int64_t readErrorFrom = -1;
    int64_t readErrorTo = -1;
    uint32_t msPerRequest = 1;
    int64_t slowPast = -1;
    uint32_t slowMsPerRequest = 0;
    uint32_t writes = 0;
    uint32_t reads = 0;

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override {
        EXPECT_LE(offset + length, claimed_) << "request past the end of the target";
        const bool slow = kind == TransferKind::Write && slowPast >= 0 && offset >= slowPast;
        clock_.now += slow ? slowMsPerRequest : msPerRequest;
        bool ok = true;
        if (kind == TransferKind::Write) {
            ++writes;
            const int64_t shift = offset == misdirectAt ? misdirectBy : 0;
            for (uint32_t at = 0; at < length; at += TransferUnit) {
                const int64_t unit = offset + at;
                if (dropPast >= 0 && unit >= dropPast && writes > dropAfterWrites) continue;
                const int64_t place = Place(unit + shift);
                if (place + TransferUnit <= claimed_) {
                    memcpy(&contents_[static_cast<size_t>(place)], &writeBuffers_[stream][at], TransferUnit);
                }
            }
        } else {
            ++reads;
            ok = !(readErrorFrom >= 0 && offset < readErrorTo && offset + length > readErrorFrom);
            for (uint32_t at = 0; ok && at < length; at += TransferUnit) {
                memcpy(&readBuffers_[stream][at], &contents_[static_cast<size_t>(Place(offset + at))], TransferUnit);
            }
        }
        done_[stream] = {ok, length};
        return RequestStart::Done;
    }
    bool WaitForTransfers(const uint32_t*, uint32_t) override { return true; }
    bool WaitForAnyTransfer(const uint32_t*, uint32_t, uint32_t*) override {
        ADD_FAILURE() << "a request that completed at once is waited for";
        return false;
    }
    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override {
        *bytesMoved = done_[stream].ok ? done_[stream].length : 0;
        return done_[stream].ok;
    }
    uint64_t Nanoseconds() override { return uint64_t{clock_.now} * 1000000u; }
    uint8_t* WriteBuffer(uint32_t stream) override { return writeBuffers_[stream].data(); }
    const uint8_t* ReadBuffer(uint32_t stream) override { return readBuffers_[stream].data(); }

private:
    int64_t Place(int64_t offset) const { return aliasPast > 0 ? offset % aliasPast : offset; }

    struct Done {
        bool ok = false;
        uint32_t length = 0;
    };
    ScriptedClock& clock_;
    int64_t claimed_;
    std::vector<uint8_t> contents_;
    std::vector<uint8_t> writeBuffers_[MaxStreams];
    std::vector<uint8_t> readBuffers_[MaxStreams];
    Done done_[MaxStreams];
};

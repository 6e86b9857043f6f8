// Scripted stand-ins for the engine's platform: a target held in memory whose requests
// can be made to fail, stay in flight or return other data; a clock that moves only when
// told; a window that records what it is sent. Header-only, so that the logic tests also
// build natively.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_operations.h"

struct ScriptedClock {
    uint32_t now = 1000;
};

struct FakeRequest {
    uint32_t stream;
    TransferKind kind;
    int64_t offset;
    uint32_t length;
    uint32_t serial;  // 0 for the first request the disk sees
};

// What the script makes of one request; by default it goes in flight and succeeds in full.
struct FakeOutcome {
    RequestStart start = RequestStart::Pending;
    bool succeeds = true;        // its result once completed
    int64_t bytesMoved = -1;     // -1: all of it
    bool corruptReadBack = false;  // one byte of the data read differs from the target
};

class FakeDisk final : public TransferOperations {
public:
    FakeDisk(ScriptedClock& clock, int64_t size, uint32_t bufferSize = 64 * 1024, bool holdsData = true)
        : clock_(clock), size_(size), bufferSize_(bufferSize), holdsData_(holdsData) {
        if (holdsData_) contents.assign(static_cast<size_t>(size), 0xEE);
    }

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override {
        if (serial_ == RunawayRequests) {
            ADD_FAILURE() << "a slot that never ends: the clock must move";
            clock_.now += 100000000;
        }
        const FakeRequest request{stream, kind, offset, length, serial_++};
        requests.push_back(request);
        if (keepLog) {
            log.push_back("start " + std::to_string(stream) + (kind == TransferKind::Read ? " R " : " W ") +
                          std::to_string(offset) + " " + std::to_string(length));
        }
        EXPECT_LT(stream, MaxLanes);
        EXPECT_FALSE(inFlight_[stream].active) << "stream " << stream << " reused while its request is in flight";
        EXPECT_GE(offset, 0);
        EXPECT_LE(offset + length, size_) << "request past the end of the target";
        EXPECT_LE(length, bufferSize_);
        PrepareBuffers(stream);
        completed_[stream] = Completed{};
        clock_.now += msPerRequest;
        if (onStart) onStart(request);
        const FakeOutcome outcome = script ? script(request) : FakeOutcome{};
        if (outcome.start == RequestStart::Failed) return RequestStart::Failed;
        InFlight& slot = inFlight_[stream];
        slot = {true, request, outcome};
        if (outcome.start == RequestStart::Done) Complete(stream);
        return outcome.start;
    }

    bool WaitForTransfers(const uint32_t* streams, uint32_t count) override {
        std::string line = "wait";
        for (uint32_t i = 0; i < count; ++i) line += " " + std::to_string(streams[i]);
        log.push_back(line);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(inFlight_[streams[i]].active) << "waited for stream " << streams[i] << " with nothing in flight";
            if (inFlight_[streams[i]].active) Complete(streams[i]);
        }
        return !failWaits;
    }

    // Completes one listed request: the one that went in flight first, unless
    // `completionOrder` names another (it gets the listed streams in flight, in list order).
    bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) override {
        std::string line = "wait any";
        std::vector<uint32_t> active;
        for (uint32_t i = 0; i < count; ++i) {
            if (keepLog) line += " " + std::to_string(streams[i]);
            EXPECT_TRUE(inFlight_[streams[i]].active) << "waited for stream " << streams[i] << " with nothing in flight";
            if (inFlight_[streams[i]].active) active.push_back(streams[i]);
        }
        if (keepLog) log.push_back(line);
        if (failWaits || active.empty()) {
            for (uint32_t stream : active) Complete(stream);
            return false;
        }
        uint32_t chosen = *std::min_element(active.begin(), active.end(), [this](uint32_t a, uint32_t b) {
            return inFlight_[a].request.serial < inFlight_[b].request.serial;
        });
        if (completionOrder) chosen = completionOrder(active);
        Complete(chosen);
        *completed = chosen;
        return true;
    }

    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override {
        if (keepLog) log.push_back("result " + std::to_string(stream));
        const Completed& done = completed_[stream];
        EXPECT_TRUE(done.valid) << "result of stream " << stream << " asked before it completed";
        *bytesMoved = done.bytes;
        return done.valid && done.succeeds;
    }

    // The scripted clock, with `extraNanoseconds` added: latency follows msPerRequest.
    uint64_t Nanoseconds() override {
        ++clockReads;
        return uint64_t{clock_.now} * 1000000u + extraNanoseconds;
    }
    uint8_t* WriteBuffer(uint32_t stream) override { return PrepareBuffers(stream).write.data(); }
    const uint8_t* ReadBuffer(uint32_t stream) override { return PrepareBuffers(stream).read.data(); }

    // Requests whose result has not been taken yet may stay marked as completed; a new
    // request on the stream replaces its record.
    bool AnyInFlight() const {
        return std::any_of(std::begin(inFlight_), std::end(inFlight_), [](const InFlight& f) { return f.active; });
    }

    std::vector<FakeRequest> InFlightRequests() const {
        std::vector<FakeRequest> active;
        for (const InFlight& f : inFlight_) {
            if (f.active) active.push_back(f.request);
        }
        return active;
    }

    std::vector<uint8_t> contents;
    std::vector<FakeRequest> requests;
    std::vector<std::string> log;
    std::function<FakeOutcome(const FakeRequest&)> script;
    std::function<void(const FakeRequest&)> onStart;
    std::function<uint32_t(const std::vector<uint32_t>&)> completionOrder;
    uint32_t msPerRequest = 0;
    uint64_t extraNanoseconds = 0;
    uint64_t clockReads = 0;
    bool failWaits = false;
    bool keepLog = true;  // off: a run of hundreds of lanes would spend its time on the log

private:
    struct InFlight {
        bool active = false;
        FakeRequest request{};
        FakeOutcome outcome{};
    };
    struct Completed {
        bool valid = false;
        bool succeeds = false;
        uint32_t bytes = 0;
    };

    struct Buffers {
        std::vector<uint8_t> write;
        std::vector<uint8_t> read;
    };

    // A lane's buffers are made when it is first used: most tests use a few of MaxLanes.
    Buffers& PrepareBuffers(uint32_t lane) {
        Buffers& buffers = buffers_[lane];
        if (buffers.write.empty()) {
            buffers.write.resize(bufferSize_);
            buffers.read.assign(bufferSize_, 0);
            // Different in every 512-byte unit, so that a block written at the wrong place shows.
            for (uint32_t b = 0; b < bufferSize_; ++b) buffers.write[b] = static_cast<uint8_t>((b * 7 + 3) ^ (b >> 9));
        }
        return buffers;
    }

    // The data moves only now, when the request completes: a read-back compared before its
    // completion would see the buffer's old contents.
    void Complete(uint32_t stream) {
        InFlight& slot = inFlight_[stream];
        const FakeRequest& r = slot.request;
        const uint32_t bytes = slot.outcome.bytesMoved < 0 ? r.length : static_cast<uint32_t>(slot.outcome.bytesMoved);
        if (slot.outcome.succeeds && holdsData_) {
            uint8_t* target = contents.data() + r.offset;
            if (r.kind == TransferKind::Write) {
                memcpy(target, buffers_[stream].write.data(), bytes);
            } else {
                memcpy(buffers_[stream].read.data(), target, bytes);
                if (slot.outcome.corruptReadBack && bytes > 0) buffers_[stream].read[bytes / 2] ^= 0x01;
            }
        }
        completed_[stream] = {true, slot.outcome.succeeds, bytes};
        slot.active = false;
    }

    static constexpr uint32_t RunawayRequests = 1000000;

    ScriptedClock& clock_;
    int64_t size_;
    uint32_t bufferSize_;
    bool holdsData_;
    uint32_t serial_ = 0;
    InFlight inFlight_[MaxLanes];
    Completed completed_[MaxLanes];
    Buffers buffers_[MaxLanes];
};

// A command the window hands over once the clock has reached `at`.
struct ScheduledCommand {
    uint32_t at;
    int32_t command;
};

class FakeWorker final : public WorkerOperations {
public:
    explicit FakeWorker(ScriptedClock& clock) : clock_(clock) {}

    int32_t TakeCommand(bool wait) override {
        if (samples.size() > 100000) return Quit;  // a runaway loop ends the test instead of hanging it
        if (commands.empty()) {
            if (wait) ADD_FAILURE() << "the worker waits for a command that never comes";
            return wait ? CommandWaitFailed : WorkerCommandNone;
        }
        const ScheduledCommand next = commands.front();
        if (!wait && static_cast<int32_t>(next.at - clock_.now) > 0) return WorkerCommandNone;
        if (wait && static_cast<int32_t>(next.at - clock_.now) > 0) clock_.now = next.at;  // idle until it comes
        commands.pop_front();
        log.push_back("take " + std::to_string(next.command));
        return next.command;
    }
    void Acknowledge() override { log.push_back("ack"); }
    TestSettings LoadSettings() override { return settings; }
    void StoreProgress(const TestProgress& p) override { progress = p; }
    void StoreLatency(const LatencyHistogram& l) override { latency = l; }
    void StoreKindFigures(const KindFigures& r, const KindFigures& w) override {
        reads = r;
        writes = w;
        ++kindFiguresStored;
    }
    TargetOpening OpenTarget(TestMode mode, uint32_t streamCount) override {
        log.push_back("open " + std::to_string(mode) + " " + std::to_string(streamCount));
        return target;
    }
    void CloseTarget() override {
        log.push_back("close");
        if (onClose) onClose();
    }
    uint32_t Now() override { return clock_.now; }
    void PostRateSample(const RateSample& sample) override {
        samples.push_back(sample);
        latencyCountAtSample.push_back(latency.count);
        log.push_back("sample " + std::to_string(sample.kilobytes));
    }
    void PostBlockSizeChanged(uint32_t blockSize) override {
        blockSizes.push_back(blockSize);
        log.push_back("blocksize " + std::to_string(blockSize));
    }
    void PostTargetOpenFailed(uint32_t systemError) override {
        log.push_back("openfailed " + std::to_string(systemError));
    }
    void PostTestFinished() override { log.push_back("finished"); }

    TestSettings settings{Read, 0, 65536, 7, 0, false, 1};
    TargetOpening target{true, 0, 1 << 20, 512};
    std::deque<ScheduledCommand> commands;
    TestProgress progress{};
    LatencyHistogram latency{};
    KindFigures reads{};
    KindFigures writes{};
    uint32_t kindFiguresStored = 0;
    std::vector<RateSample> samples;
    std::vector<uint64_t> latencyCountAtSample;  // the stored latency's count when each sample was posted
    std::vector<uint32_t> blockSizes;
    std::vector<std::string> log;
    std::function<void()> onClose;

private:
    ScriptedClock& clock_;
};

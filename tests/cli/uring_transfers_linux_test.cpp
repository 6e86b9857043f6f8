/*
 * Drives UringTransfers on real files with direct I/O and checks the outcome byte by byte. The
 * fixture fills a file with one known byte, opens a target on it and lends that to the transfers;
 * a test then starts requests, waits for them, asks for each stream's result, and compares buffers
 * or the whole file with bytes it worked out itself. The order start, wait, result matters, and a
 * target is taken back from the transfers before it is closed. Later tests run the engine's passes
 * over the same ring, one of them through a wrapper that changes the file before a read-back.
 * Where the machine lacks what a test needs, it skips.
 */
#include "cli/uring_transfers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <liburing.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/direct_io_linux.h"
#include "core/write_pattern.h"
#include "engine/pass_pipeline.h"
#include "engine/pass_steps.h"

namespace {

constexpr uint32_t K64 = 65536;
// Not 0, so a range written with zeros can be told from one never written.
constexpr uint8_t Untouched = 0xEE;

// Gives what FillWriteBuffers(false, seed) is expected to put in a write buffer. A request moves
// bytes from the start of its buffer, so a write of n bytes leaves the first n of these at its
// offset, whatever that offset is.
std::vector<uint8_t> Pattern(uint32_t seed, size_t size) {
    std::vector<uint8_t> bytes(size);
    FillWritePattern(bytes.data(), size, seed);
    return bytes;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, int64_t offset, size_t length) {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + static_cast<int64_t>(length));
}

std::vector<uint8_t> Copy(const uint8_t* bytes, size_t length) { return std::vector<uint8_t>(bytes, bytes + length); }

// A file on a disk that takes direct I/O, and the transfers and target that work on it.
class UringTransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        dir_ = MakeDirectIoDir(&why);
        if (!dir_) GTEST_SKIP() << why;
        path_ = dir_->Join("target");
    }
    // Runs after a skip in SetUp too, when target_ was never opened and is still all zero. The
    // transfers let go of the target first, since its descriptors are closed next.
    void TearDown() override {
        transfers_.UseTarget(nullptr);
        CloseDirectTarget(&target_);
    }

    void MakeFile(size_t size) { ASSERT_TRUE(WriteWholeFile(path_, std::vector<uint8_t>(size, Untouched))); }

    // May be called again within a test to change mode or stream count: the old target is taken
    // from the transfers and closed before target_ is filled anew.
    void OpenTarget(TestMode mode, uint32_t streams) {
        transfers_.UseTarget(nullptr);
        CloseDirectTarget(&target_);
        int error = 0;
        ASSERT_TRUE(OpenDirectTarget(path_.c_str(), mode, streams, &target_, &error)) << strerror(error);
        transfers_.UseTarget(&target_);
    }

    void OpenTransfers(uint32_t streams, uint32_t bufferBytes, bool zeros) {
        int error = 0;
        ASSERT_TRUE(transfers_.Open(streams, bufferBytes, zeros, &error)) << strerror(error);
        // A stream count of 0 means that no target has been opened yet, as in the test that looks
        // at buffers alone; the transfers then get none.
        transfers_.UseTarget(target_.streamCount > 0 ? &target_ : nullptr);
    }

    bool WaitFor(std::initializer_list<uint32_t> streams) {
        const std::vector<uint32_t> list(streams);
        return transfers_.WaitForTransfers(list.data(), static_cast<uint32_t>(list.size()));
    }

    // Members go in reverse order, so the ring is gone before the folder that holds its file.
    std::unique_ptr<TempDir> dir_;
    std::string path_;
    DirectTarget target_{};
    UringTransfers transfers_;
};

struct Request {
    int64_t offset;
    uint32_t length;
};

TEST_F(UringTransfersTest, WritesLandWhereAskedAndReadsBringBackWhatIsThere) {
    MakeFile(1 << 20);
    OpenTarget(WriteRead, 4);
    OpenTransfers(4, K64, false);
    transfers_.FillWriteBuffers(false, 1234);
    const std::vector<uint8_t> pattern = Pattern(1234, K64);
    // A single 4 KiB page, a full buffer, a range that starts inside the first 64 KiB, and the
    // last 8 KiB of the file. None overlap, so the order in which they complete cannot change the
    // result.
    const Request requests[] = {{0, 4096}, {5 * K64, K64}, {3 * 4096, 8192}, {(1 << 20) - 8192, 8192}};

    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Write, requests[i].offset, requests[i].length),
                  RequestStart::Pending);
    }
    ASSERT_TRUE(WaitFor({0, 1, 2, 3}));
    // The whole file is compared, not only the four ranges, so a write that also touched bytes
    // elsewhere is found.
    std::vector<uint8_t> expected(1 << 20, Untouched);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t moved = 0;
        EXPECT_TRUE(transfers_.TransferResult(i, &moved)) << "stream " << i;
        EXPECT_EQ(moved, requests[i].length) << "stream " << i;
        EXPECT_EQ(transfers_.TransferError(i), 0);
        std::copy_n(pattern.begin(), requests[i].length, expected.begin() + requests[i].offset);
    }
    EXPECT_TRUE(ReadWholeFile(path_) == expected) << "the writes did not land exactly where asked";

    // Different bytes in each range, put there behind the ring's back.
    for (uint32_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> marked(requests[i].length, static_cast<uint8_t>(0x10 + i));
        // The first byte differs from the rest of its range, so data that arrives shifted does not
        // pass as right.
        marked[0] = static_cast<uint8_t>(0xA0 + i);
        ASSERT_TRUE(WriteAt(path_, requests[i].offset, marked));
        std::copy(marked.begin(), marked.end(), expected.begin() + requests[i].offset);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, requests[i].offset, requests[i].length),
                  RequestStart::Pending);
    }
    ASSERT_TRUE(WaitFor({0, 1, 2, 3}));
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t moved = 0;
        EXPECT_TRUE(transfers_.TransferResult(i, &moved));
        EXPECT_EQ(moved, requests[i].length);
        EXPECT_TRUE(Copy(transfers_.ReadBuffer(i), moved) == Slice(expected, requests[i].offset, moved))
            << "stream " << i;
    }
}

// Two streams of depth 32: all 64 lanes' requests are at the ring at once, each lane
// reads into a buffer of its own, and a lane reaches its stream's descriptor (lane /
// depth): with one descriptor open, the second stream's lanes have none.
TEST_F(UringTransfersTest, LanesOfAStreamShareItsDescriptorAndKeepBuffersOfTheirOwn) {
    constexpr uint32_t Depth = 32;
    constexpr uint32_t Lanes = 2 * Depth;
    MakeFile(Lanes * 4096);
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        // Blocks hold 1 to 64. Counting from 0 would make lane 0's block look like a read buffer
        // that nothing was read into.
        ASSERT_TRUE(WriteAt(path_, lane * 4096, std::vector<uint8_t>(4096, static_cast<uint8_t>(lane + 1))));
    }
    for (const uint32_t descriptors : {2u, 1u}) {
        SCOPED_TRACE(testing::Message() << descriptors << " descriptor(s)");
        OpenTarget(Read, descriptors);
        int error = 0;
        ASSERT_TRUE(transfers_.Open(2, Depth, 4096, true, &error)) << strerror(error);
        transfers_.UseTarget(&target_);
        std::vector<uint32_t> pending;
        for (uint32_t lane = 0; lane < Lanes; ++lane) {
            const RequestStart start = transfers_.StartTransfer(lane, TransferKind::Read, lane * 4096, 4096);
            // Lane 37 belongs to stream 37 / 32 = 1. With two descriptors all 64 lanes go out;
            // with one, lanes 32 to 63 are refused at the start and must not be put on the list to
            // wait for.
            if (lane / Depth < descriptors) {
                ASSERT_EQ(start, RequestStart::Pending) << "lane " << lane;
                pending.push_back(lane);
            } else {
                EXPECT_EQ(start, RequestStart::Failed) << "lane " << lane;
                EXPECT_EQ(transfers_.TransferError(lane), EBADF) << "lane " << lane;
            }
        }
        // Lanes run from 0 to 63, so 64 is the first that does not exist.
        EXPECT_EQ(transfers_.StartTransfer(Lanes, TransferKind::Read, 0, 4096), RequestStart::Failed)
            << "a lane past the streams' depth";
        ASSERT_TRUE(transfers_.WaitForTransfers(pending.data(), static_cast<uint32_t>(pending.size())));
        for (const uint32_t lane : pending) {
            uint32_t moved = 0;
            EXPECT_TRUE(transfers_.TransferResult(lane, &moved)) << "lane " << lane;
            EXPECT_EQ(moved, 4096u);
            EXPECT_TRUE(Copy(transfers_.ReadBuffer(lane), 4096) == std::vector<uint8_t>(4096, static_cast<uint8_t>(lane + 1)))
                << "lane " << lane;
        }
    }
}

// Waiting for any request hands back each completed one once, leaves the others in
// flight, and takes a request started meanwhile on a stream that is done.
TEST_F(UringTransfersTest, WaitForAnyHandsBackEachCompletedRequest) {
    MakeFile(1 << 20);
    for (uint32_t block = 0; block < 16; ++block) {
        // Blocks hold 0x30 to 0x3F, so a single byte tells which block a buffer was filled from.
        ASSERT_TRUE(WriteAt(path_, block * K64, std::vector<uint8_t>(K64, static_cast<uint8_t>(0x30 + block))));
    }
    OpenTarget(Read, 4);
    OpenTransfers(4, K64, true);
    std::vector<uint32_t> inFlight = {0, 1, 2, 3};
    int64_t asked[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        asked[i] = i * K64;
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, asked[i], K64), RequestStart::Pending);
    }
    int handedBack = 0;
    while (!inFlight.empty()) {
        // Starts as a number that is not in the list, so a wait that returns true without setting
        // it fails the search below.
        uint32_t done = MaxStreams;
        ASSERT_TRUE(transfers_.WaitForAnyTransfer(inFlight.data(), static_cast<uint32_t>(inFlight.size()), &done));
        const auto listed = std::find(inFlight.begin(), inFlight.end(), done);
        ASSERT_NE(listed, inFlight.end()) << done;
        // Taken off the list at once: if the same completion were handed back a second time, the
        // search would not find it.
        inFlight.erase(listed);
        uint32_t moved = 0;
        EXPECT_TRUE(transfers_.TransferResult(done, &moved));
        ASSERT_EQ(moved, K64);
        // The last byte of the block is checked, so a read that stopped short of the end shows.
        EXPECT_EQ(transfers_.ReadBuffer(done)[K64 - 1], 0x30 + asked[done] / K64) << "stream " << done;
        // The first two streams handed back go on with blocks 9 and 10, whose bytes are 0x39 and
        // 0x3A. No earlier request read these, so old buffer contents cannot pass for them.
        if (++handedBack <= 2) {
            // The stream goes on with another block while the rest are still in flight.
            asked[done] = (8 + handedBack) * K64;
            ASSERT_EQ(transfers_.StartTransfer(done, TransferKind::Read, asked[done], K64), RequestStart::Pending);
            inFlight.push_back(done);
        }
    }
    // Four requests at the start and two more on the way.
    EXPECT_EQ(handedBack, 6);
    uint32_t none = 0;
    // Four streams are open, so 7 is out of range; the wait has to fail rather than block on a
    // request that cannot come.
    const uint32_t bogus[] = {7};
    EXPECT_FALSE(transfers_.WaitForAnyTransfer(bogus, 1, &none)) << "a stream that does not exist";
}

// Long runs of waits, past the ones that learn how long sleeping and watching the ring
// take, so that waits that watch before they sleep are among them: each completion is
// handed back once, on its own stream, with its own block, at every depth that watches
// and one that does not.
TEST_F(UringTransfersTest, LongRunsOfWaitsHandBackEveryBlock) {
    constexpr uint32_t Blocks = 256;
    constexpr uint32_t BlockBytes = 4096;
    std::vector<uint8_t> marked(size_t{Blocks} * BlockBytes);
    for (uint32_t block = 0; block < Blocks; ++block) {
        // 256 blocks use each byte value exactly once, so a value names its block.
        std::fill_n(marked.begin() + block * BlockBytes, BlockBytes, static_cast<uint8_t>(block));
    }
    ASSERT_TRUE(WriteWholeFile(path_, marked));
    for (const uint32_t streams : {1u, 2u, 8u, 16u}) {
        OpenTarget(Read, streams);
        OpenTransfers(streams, BlockBytes, true);
        std::vector<uint32_t> inFlight;
        uint32_t asked[MaxStreams] = {};
        uint32_t next = 0;
        for (uint32_t i = 0; i < streams; ++i) {
            // Blocks are dealt out in order and start over after 255. With 8 streams, 8 + 1000
            // requests go round the file almost four times.
            asked[i] = next++ % Blocks;
            ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, int64_t{asked[i]} * BlockBytes, BlockBytes),
                      RequestStart::Pending);
            inFlight.push_back(i);
        }
        // Each wait is followed by a new request on the same stream, so the number in flight stays
        // at `streams` and inFlight never needs to change.
        for (int wait = 0; wait < 1000; ++wait) {
            uint32_t done = MaxStreams;
            ASSERT_TRUE(transfers_.WaitForAnyTransfer(inFlight.data(), static_cast<uint32_t>(inFlight.size()), &done))
                << streams << " streams, wait " << wait;
            ASSERT_LT(done, streams);
            uint32_t moved = 0;
            ASSERT_TRUE(transfers_.TransferResult(done, &moved));
            ASSERT_EQ(moved, BlockBytes);
            const uint8_t* bytes = transfers_.ReadBuffer(done);
            // First and last byte are enough here: blocks are uniform, and neighbours in the order
            // of requests differ. These are ASSERTs because one mix-up would make the later waits
            // fail as well.
            ASSERT_EQ(bytes[0], asked[done]) << streams << " streams, wait " << wait;
            ASSERT_EQ(bytes[BlockBytes - 1], asked[done]) << streams << " streams, wait " << wait;
            // Taken once: the stream's next request is another block.
            asked[done] = next++ % Blocks;
            ASSERT_EQ(
                transfers_.StartTransfer(done, TransferKind::Read, int64_t{asked[done]} * BlockBytes, BlockBytes),
                RequestStart::Pending);
        }
        // Nothing may be left in flight when the next round opens the target and the transfers
        // again with another stream count.
        ASSERT_TRUE(transfers_.WaitForTransfers(inFlight.data(), static_cast<uint32_t>(inFlight.size())));
    }
}

// Buffers of every stream lie in shared mappings: small ones, and ones that span 2 MB
// pages, each page-aligned, none overlapping another, the write buffers filled alike.
TEST_F(UringTransfersTest, WriteBuffersHoldOnePatternInEveryStreamOrZeros) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The first size is no whole number of pages: 66536 bytes take 17 pages of 4 KiB, so a buffer
    // packed right behind another would not be page-aligned. The second is larger than one 2 MB
    // page.
    for (const uint32_t bytes : {K64 + 1000, (3u << 20) + 4096}) {
        SCOPED_TRACE(bytes);
        OpenTransfers(3, bytes, false);
        const std::vector<uint8_t> first = Copy(transfers_.WriteBuffer(0), bytes);
        EXPECT_NE(std::count(first.begin(), first.end(), 0), static_cast<long>(first.size())) << "no pattern";
        std::vector<std::pair<const uint8_t*, const uint8_t*>> ranges;
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(Copy(transfers_.WriteBuffer(i), bytes) == first) << "stream " << i;
            EXPECT_TRUE(Copy(transfers_.ReadBuffer(i), bytes) == std::vector<uint8_t>(bytes, 0)) << "stream " << i;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(transfers_.WriteBuffer(i)) % page, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(transfers_.ReadBuffer(i)) % page, 0u);
            // The end is one past the last byte, so two buffers may touch; that is why the check
            // below allows equality.
            ranges.emplace_back(transfers_.WriteBuffer(i), transfers_.WriteBuffer(i) + bytes);
            ranges.emplace_back(transfers_.ReadBuffer(i), transfers_.ReadBuffer(i) + bytes);
        }
        // Once sorted by start, comparing neighbours is enough to find an overlap among all six
        // buffers.
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "overlap";
        EXPECT_EQ(transfers_.WriteBuffer(3), nullptr);
        EXPECT_EQ(transfers_.ReadBuffer(3), nullptr);

        // The buffers already hold a pattern from Open; filling again has to replace it in full,
        // first with another seed and then with zeros.
        transfers_.FillWriteBuffers(false, 99);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(Copy(transfers_.WriteBuffer(i), bytes) == Pattern(99, bytes));
        transfers_.FillWriteBuffers(true, 99);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(Copy(transfers_.WriteBuffer(i), bytes) == std::vector<uint8_t>(bytes, 0));
        }
    }
}

TEST_F(UringTransfersTest, ZerosReachTheFile) {
    MakeFile(K64);
    OpenTarget(Write, 2);
    OpenTransfers(2, K64, true);
    // Opening with zeros leaves the write buffers at 0, so no fill is needed. The writes cover
    // bytes 0 to 8191 and 16384 to 20479; the gap between them has to keep its old bytes.
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 0, 8192), RequestStart::Pending);
    ASSERT_EQ(transfers_.StartTransfer(1, TransferKind::Write, 16384, 4096), RequestStart::Pending);
    ASSERT_TRUE(WaitFor({0, 1}));
    std::vector<uint8_t> expected(K64, Untouched);
    std::fill_n(expected.begin(), 8192, 0);
    std::fill_n(expected.begin() + 16384, 4096, 0);
    EXPECT_TRUE(ReadWholeFile(path_) == expected);
}

TEST_F(UringTransfersTest, NeverSendsARequestThatIsNotAligned) {
    MakeFile(1 << 20);
    OpenTarget(Write, 2);
    OpenTransfers(2, K64, false);
    // The sector size of the real disk, so that the first rows are wrong on any machine this runs
    // on.
    const uint32_t sector = target_.sectorSize;
    ASSERT_GE(sector, 512u);
    const std::vector<uint8_t> before = ReadWholeFile(path_);

    struct Case {
        const char* what;
        uint32_t sectorSize;  // of the target the request goes to
        int64_t offset;
        uint32_t length;
    };
    // The rows are built so that one rule fails at a time. Minus one sector is a whole multiple
    // and wrong only in its sign; K64 + sector is whole sectors and wrong only in being longer
    // than the buffer; the 512-byte rows would suit a disk with 512-byte sectors and fail on 4096.
    const Case cases[] = {
        {"offset inside a sector", sector, 100, sector},
        {"length not whole sectors", sector, 0, sector + 100},
        {"negative offset", sector, -static_cast<int64_t>(sector), sector},
        {"longer than the buffer", sector, 0, K64 + sector},
        {"512-byte offset on 4K sectors", 4096, 512, 4096},
        {"512-byte length on 4K sectors", 4096, 0, 512},
        {"unknown sector size", 0, 0, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy with another sector size but the same descriptors: a request let through by
        // mistake would reach the real file and show in the comparison below.
        DirectTarget shaped = target_;
        shaped.sectorSize = c.sectorSize;
        transfers_.UseTarget(&shaped);
        EXPECT_EQ(transfers_.StartTransfer(0, TransferKind::Write, c.offset, c.length), RequestStart::Failed);
        EXPECT_EQ(transfers_.TransferError(0), EINVAL);
        // Not 0, to show that a failed result sets the count instead of leaving it alone.
        uint32_t moved = 7;
        EXPECT_FALSE(transfers_.TransferResult(0, &moved));
        EXPECT_EQ(moved, 0u);
        // A refused request is not in flight, so the wait has nothing to wait for and succeeds.
        EXPECT_TRUE(WaitFor({0, 1}));
    }
    EXPECT_EQ(transfers_.StartTransfer(2, TransferKind::Write, 0, 4096), RequestStart::Failed) << "no such stream";
    transfers_.UseTarget(nullptr);
    EXPECT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 0, 4096), RequestStart::Failed) << "no target";
    EXPECT_EQ(transfers_.TransferError(0), EBADF);
    EXPECT_TRUE(ReadWholeFile(path_) == before) << "a refused request reached the file";

    // Nothing refused was left queued to go out with the next request.
    transfers_.UseTarget(&target_);
    transfers_.FillWriteBuffers(false, 5);
    // If a refused request had been left in the queue, sending this one would send it too, and the
    // file would differ outside bytes 4096 to 8191.
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 4096, 4096), RequestStart::Pending);
    ASSERT_TRUE(WaitFor({0}));
    std::vector<uint8_t> expected = before;
    const std::vector<uint8_t> pattern = Pattern(5, 4096);
    std::copy(pattern.begin(), pattern.end(), expected.begin() + 4096);
    EXPECT_TRUE(ReadWholeFile(path_) == expected);
}

TEST_F(UringTransfersTest, AReadAtTheEndOfAFileMovesWhatIsThere) {
    // 9192 bytes, which is no whole number of sectors. The requests themselves stay aligned: the
    // first asks for 16384 bytes and gets the 9192 there are, the second starts past the end and
    // gets none.
    const size_t size = 8192 + 1000;
    MakeFile(size);
    OpenTarget(Read, 2);
    OpenTransfers(2, K64, false);
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Read, 0, 16384), RequestStart::Pending);
    ASSERT_EQ(transfers_.StartTransfer(1, TransferKind::Read, 16384, 4096), RequestStart::Pending);
    ASSERT_TRUE(WaitFor({0, 1}));
    uint32_t moved = 0;
    EXPECT_TRUE(transfers_.TransferResult(0, &moved));
    EXPECT_EQ(moved, size);
    EXPECT_TRUE(Copy(transfers_.ReadBuffer(0), size) == std::vector<uint8_t>(size, Untouched));
    EXPECT_TRUE(transfers_.TransferResult(1, &moved)) << "past the end is no failure";
    EXPECT_EQ(moved, 0u);
}

TEST_F(UringTransfersTest, AFailedRequestIsReportedByItsOwnResult) {
    MakeFile(K64);
    OpenTarget(Read, 2);  // read-only descriptors
    OpenTransfers(2, K64, false);
    // Starting succeeds even though the descriptor cannot be written to: the access mode is not
    // checked on the way out, and the kernel's refusal comes back as this request's own outcome.
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 0, 4096), RequestStart::Pending);
    ASSERT_EQ(transfers_.StartTransfer(1, TransferKind::Read, 4096, 4096), RequestStart::Pending);
    EXPECT_TRUE(WaitFor({0, 1})) << "the wait itself worked";
    uint32_t moved = 7;
    EXPECT_FALSE(transfers_.TransferResult(0, &moved));
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(transfers_.TransferError(0), EBADF);
    EXPECT_TRUE(transfers_.TransferResult(1, &moved)) << "the other stream's request is unaffected";
    EXPECT_EQ(moved, 4096u);
    EXPECT_TRUE(ReadWholeFile(path_) == std::vector<uint8_t>(K64, Untouched));
}

TEST_F(UringTransfersTest, WaitsForTheListedStreamsAndKeepsTheOthersOutcomes) {
    MakeFile(1 << 20);
    // Marks each block with 1 to 4, so a result that ends up at the wrong stream is seen.
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(WriteAt(path_, i * K64, std::vector<uint8_t>(4096, uint8_t(i + 1))));
    OpenTarget(Read, 4);
    OpenTransfers(4, K64, false);
    EXPECT_TRUE(WaitFor({0, 1, 2, 3})) << "nothing in flight: nothing to wait for";

    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(transfers_.StartTransfer(i, TransferKind::Read, i * K64, 4096), RequestStart::Pending);
    }
    // A stream's buffer stays its request's until that request has been waited for.
    EXPECT_EQ(transfers_.StartTransfer(0, TransferKind::Read, 8 * K64, 4096), RequestStart::Failed);
    // The second start was refused, but stream 0's first request is still in flight. Its record
    // must not be overwritten by the refusal, so no error shows.
    EXPECT_EQ(transfers_.TransferError(0), 0);

    // The other three may well complete during this wait. Their outcomes have to be kept for the
    // wait below, which would otherwise hang or lose them.
    ASSERT_TRUE(WaitFor({2}));
    uint32_t moved = 0;
    EXPECT_TRUE(transfers_.TransferResult(2, &moved));
    EXPECT_EQ(transfers_.ReadBuffer(2)[4095], 3);
    ASSERT_TRUE(WaitFor({3, 0, 1}));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(transfers_.TransferResult(i, &moved)) << i;
        EXPECT_EQ(moved, 4096u);
        EXPECT_TRUE(Copy(transfers_.ReadBuffer(i), 4096) == std::vector<uint8_t>(4096, uint8_t(i + 1))) << i;
    }
    // Stream 0 exists and 99 does not; one bad entry is enough to fail the whole wait.
    const uint32_t bogus[] = {0, 99};
    EXPECT_FALSE(transfers_.WaitForTransfers(bogus, 2)) << "a stream that does not exist";
}

TEST_F(UringTransfersTest, RequestsStillQueuedFinishBeforeTheirTargetGoes) {
    MakeFile(K64);
    OpenTarget(Write, 1);
    OpenTransfers(1, K64, false);
    transfers_.FillWriteBuffers(false, 8);
    // Nothing waits for this request, and it may not even have been handed to the kernel yet.
    // UseTarget(nullptr) has to send and finish it, because the descriptor it names is closed
    // right after.
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 8192, 4096), RequestStart::Pending);
    transfers_.UseTarget(nullptr);
    CloseDirectTarget(&target_);
    std::vector<uint8_t> expected(K64, Untouched);
    const std::vector<uint8_t> pattern = Pattern(8, 4096);
    std::copy(pattern.begin(), pattern.end(), expected.begin() + 8192);
    EXPECT_TRUE(ReadWholeFile(path_) == expected);
    uint32_t moved = 0;
    // The outcome can still be asked for when the target is gone.
    EXPECT_TRUE(transfers_.TransferResult(0, &moved));
    EXPECT_EQ(moved, 4096u);
}

TEST_F(UringTransfersTest, RequestsStillQueuedFinishBeforeTheTransfersGo) {
    MakeFile(K64);
    OpenTarget(Write, 2);
    {
        // A separate object in a block of its own, so that it is destroyed with a request
        // outstanding while target_ is still open. The memory the kernel reads from belongs to
        // this object, so it must not go before the request is done.
        UringTransfers transfers;
        int error = 0;
        ASSERT_TRUE(transfers.Open(2, K64, true, &error));
        transfers.UseTarget(&target_);
        ASSERT_EQ(transfers.StartTransfer(1, TransferKind::Write, 0, 4096), RequestStart::Pending);
    }
    std::vector<uint8_t> expected(K64, Untouched);
    std::fill_n(expected.begin(), 4096, 0);
    EXPECT_TRUE(ReadWholeFile(path_) == expected);
}

// In a child that may lock little memory (no right to, and a limit of 64 KB: room for a ring,
// not for its buffers), the ring refuses the buffers; requests then name them plainly, and
// still land and read back as asked.
int WriteAndReadBackWithLittleLockableMemory(const DirectTarget& target) {
    // The 0 is the pid and means the calling thread. Version 3 of this interface describes 64
    // capabilities in two structures of 32 bits, so caps needs both entries.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) != 0) return 10;
    // A process with CAP_IPC_LOCK is not held to the memory limit set below, so the right has to
    // go first; as root the limit would have no effect otherwise.
    caps[0].effective &= ~(1u << CAP_IPC_LOCK);
    if (syscall(SYS_capset, &header, caps) != 0) return 11;
    const rlimit little{K64, K64};
    if (setrlimit(RLIMIT_MEMLOCK, &little) != 0) return 12;
    {
        // Where the kernel lets this through, the test would not take the plain path.
        io_uring probe{};
        if (io_uring_queue_init(2, &probe, 0) != 0) return 13;
        static uint8_t buffers[2 * K64];  // as much as each of the transfers' mappings
        const iovec one{buffers, sizeof buffers};
        // Asks the kernel directly whether 128 KiB can be locked under a limit of 64 KiB. If that
        // works, the run would prove nothing about unlocked buffers, and 77 tells the parent to
        // skip.
        const int registered = io_uring_register_buffers(&probe, &one, 1);
        // Gives the probe's own memory back before the transfers open theirs under the same limit.
        io_uring_queue_exit(&probe);
        if (registered == 0) return 77;
    }
    UringTransfers transfers;
    int error = 0;
    if (!transfers.Open(2, K64, false, &error)) return 14;
    transfers.UseTarget(&target);
    if (transfers.StartTransfer(0, TransferKind::Write, 0, 4096) != RequestStart::Pending) return 15;
    if (transfers.StartTransfer(1, TransferKind::Write, K64, K64) != RequestStart::Pending) return 16;
    const uint32_t both[] = {0, 1};
    if (!transfers.WaitForTransfers(both, 2)) return 17;
    // The streams swap ranges: 0 reads what 1 wrote and the other way round. That is why the
    // comparisons below pair read buffer 0 with write buffer 1.
    if (transfers.StartTransfer(0, TransferKind::Read, K64, K64) != RequestStart::Pending) return 18;
    if (transfers.StartTransfer(1, TransferKind::Read, 0, 4096) != RequestStart::Pending) return 19;
    if (!transfers.WaitForTransfers(both, 2)) return 20;
    uint32_t moved0 = 0;
    uint32_t moved1 = 0;
    if (!transfers.TransferResult(0, &moved0) || !transfers.TransferResult(1, &moved1)) return 21;
    if (moved0 != K64 || moved1 != 4096) return 22;
    if (memcmp(transfers.ReadBuffer(0), transfers.WriteBuffer(1), K64) != 0) return 23;
    if (memcmp(transfers.ReadBuffer(1), transfers.WriteBuffer(0), 4096) != 0) return 24;
    // The caller's target is let go before the transfers are destroyed on return.
    transfers.UseTarget(nullptr);
    return 0;
}

TEST_F(UringTransfersTest, WithLittleLockableMemoryRequestsNameTheirBuffersPlainly) {
    MakeFile(2 * K64);
    OpenTarget(WriteRead, 2);
    // Done in a child because the lost capability and the lowered limit last as long as the
    // process, and would carry over into the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0) << strerror(errno);
    // _exit skips exit handlers and the flushing of output buffers copied from the parent, so the
    // child neither prints twice nor goes on running tests.
    if (child == 0) _exit(WriteAndReadBackWithLittleLockableMemory(target_));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this kernel lets the buffers be locked anyway";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed (see the child's return codes)";
}

TEST(UringTransfersOpen, RefusesSizesNoTestCanUse) {
    UringTransfers transfers;
    int error = 0;
    EXPECT_FALSE(transfers.Open(0, K64, true, &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(transfers.Open(MaxStreams + 1, K64, true, &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(transfers.Open(1, 0, true, &error));
    EXPECT_EQ(error, EINVAL);
    for (const uint32_t depth : {0u, MaxDepth + 1}) {
        // Cleared so that the EINVAL from the call before cannot pass for this one's.
        error = 0;
        EXPECT_FALSE(transfers.Open(1, depth, K64, true, &error)) << "depth " << depth;
        EXPECT_EQ(error, EINVAL);
    }
    // After nothing but failed opens the object has no streams or buffers, and still has to answer
    // calls with a refusal or a null pointer.
    EXPECT_EQ(transfers.StartTransfer(0, TransferKind::Read, 0, 4096), RequestStart::Failed);
    EXPECT_EQ(transfers.WriteBuffer(0), nullptr);
}

// Passes through to the real transfers, but overwrites the target behind their back just
// before the first read-back goes out: what a medium that loses writes would do.
class CorruptBeforeReadBack final : public TransferOperations {
public:
    // `inner` is held by reference and must outlive this object.
    CorruptBeforeReadBack(UringTransfers& inner, std::string path) : inner_(inner), path_(std::move(path)) {}

    RequestStart StartTransfer(uint32_t stream, TransferKind kind, int64_t offset, uint32_t length) override {
        // Only reads set it off, so the write of the same block is already done. done_ takes the
        // result of the overwrite: if that fails, the next read tries again. The 512 changed bytes
        // start 512 into the block, so its first bytes still match and a look at those alone would
        // miss the change.
        if (kind == TransferKind::Read && !done_) {
            done_ = WriteAt(path_, offset + 512, std::vector<uint8_t>(512, 0x5A));
        }
        return inner_.StartTransfer(stream, kind, offset, length);
    }
    bool WaitForTransfers(const uint32_t* streams, uint32_t count) override {
        return inner_.WaitForTransfers(streams, count);
    }
    bool WaitForAnyTransfer(const uint32_t* streams, uint32_t count, uint32_t* completed) override {
        return inner_.WaitForAnyTransfer(streams, count, completed);
    }
    bool TransferResult(uint32_t stream, uint32_t* bytesMoved) override {
        return inner_.TransferResult(stream, bytesMoved);
    }
    uint64_t Nanoseconds() override { return inner_.Nanoseconds(); }
    uint8_t* WriteBuffer(uint32_t stream) override { return inner_.WriteBuffer(stream); }
    const uint8_t* ReadBuffer(uint32_t stream) override { return inner_.ReadBuffer(stream); }

    bool corrupted() const { return done_; }

private:
    UringTransfers& inner_;
    std::string path_;
    bool done_ = false;
};

TestRun MakeRun(TestMode mode, uint32_t streams, uint32_t blockSize, const DirectTarget& target) {
    // All fields start at zero, which puts the run at the start of the target with no bytes or
    // errors counted.
    TestRun run{};
    run.mode = mode;
    run.streamCount = streams;
    run.blockSize = blockSize;
    run.targetSize = target.size;
    run.sectorSize = target.sectorSize;
    return run;
}

struct PassCase {
    TestMode mode;
    uint32_t streams;
};

// GoogleTest finds this by its name and prints the parameter with it when a case fails.
void PrintTo(const PassCase& c, std::ostream* out) { *out << "mode " << c.mode << ", " << c.streams << " streams"; }

class EnginePasses : public UringTransfersTest, public ::testing::WithParamInterface<PassCase> {};

// The engine's own passes over a whole file, through the real ring: every byte of the file
// is covered once per sweep, the written modes leave the pattern in every block, and
// nothing counts as an error.
TEST_P(EnginePasses, SweepTheWholeFile) {
    const PassCase c = GetParam();
    // 1 MiB and 12 KiB make 17 blocks of 64 KiB, the last only 12288 bytes long. With 4 or 16
    // streams that leaves a final pass with a single block, so a partly used pass is covered too.
    const size_t size = (1 << 20) + 3 * 4096;  // the last block is cut short
    MakeFile(size);
    OpenTarget(c.mode, c.streams);
    OpenTransfers(c.streams, K64, false);
    transfers_.FillWriteBuffers(false, 77);
    TestRun run = MakeRun(c.mode, c.streams, K64, target_);

    int passes = 0;
    // The offset goes back to 0 when the sweep has reached the end of the file. The limit of 1000
    // passes ends the test when it never does.
    do {
        AdvanceUntilCounted(transfers_, run);
        ++passes;
    } while (run.currentOffset != 0 && passes < 1000);
    // Finishes whatever the run still has in flight, so the counts and the file no longer change
    // when they are checked.
    DrainPasses(transfers_, run);
    EXPECT_EQ(run.errorCount, 0u);
    // In the modes that write and read back, a block counts once, not once for each direction.
    EXPECT_EQ(run.bytesCounted, size);

    std::vector<uint8_t> expected(size, Untouched);
    if (c.mode != Read) {
        const std::vector<uint8_t> pattern = Pattern(77, K64);
        for (size_t offset = 0; offset < size; offset += K64) {
            // The last block starts at 1048576 and has 12288 bytes left, so min cuts the pattern
            // there.
            std::copy_n(pattern.begin(), std::min<size_t>(K64, size - offset), expected.begin() + offset);
        }
    }
    EXPECT_TRUE(ReadWholeFile(path_) == expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, EnginePasses,
                         ::testing::Values(PassCase{Read, 1}, PassCase{Read, 16}, PassCase{Write, 4},
                                           PassCase{WriteRead, 4}, PassCase{WriteReadVerify, 4},
                                           PassCase{WriteReadVerify, 16}),
                         [](const ::testing::TestParamInfo<PassCase>& info) {
                             // Test names may hold only letters and digits and must differ from
                             // each other; mode and stream count together do.
                             return "Mode" + std::to_string(info.param.mode) + "Streams" +
                                    std::to_string(info.param.streams);
                         });

TEST_F(UringTransfersTest, VerifyCatchesWhatChangedBetweenWriteAndReadBack) {
    struct Case {
        TestMode mode;
        uint32_t errors;
    };
    // Without verify the same read-back is no error: the comparison is what catches it.
    for (const Case& c : {Case{WriteReadVerify, 1}, Case{WriteRead, 0}}) {
        SCOPED_TRACE(c.mode);
        // Both modes start from a fresh file, so the change made for the first is not there for
        // the second.
        MakeFile(1 << 20);
        OpenTarget(c.mode, 4);
        OpenTransfers(4, K64, false);
        CorruptBeforeReadBack corrupting(transfers_, path_);
        TestRun run = MakeRun(c.mode, 4, K64, target_);
        AdvanceUntilCounted(corrupting, run);
        // Without this check, a change that never reached the file would let the case that expects
        // no errors pass for the wrong reason.
        ASSERT_TRUE(corrupting.corrupted());
        EXPECT_EQ(run.errorCount, c.errors);
        // A pass is one block for each of 4 streams, 262144 bytes. One bad block makes the whole
        // pass count as 0 under verify; without verify all of it counts.
        EXPECT_EQ(run.bytesCounted, c.errors ? 0u : 4 * K64);
        AdvanceUntilCounted(corrupting, run);
        // The wrapper changes the file once only, so this pass adds its 4 blocks in both cases: 0
        // + 4 with verify, 4 + 4 without. The error count stays as it was.
        EXPECT_EQ(run.bytesCounted, (c.errors ? 4u : 8u) * K64) << "the next pass is sound again";
        EXPECT_EQ(run.errorCount, c.errors);
        DrainPasses(transfers_, run);
    }
}

TEST_F(UringTransfersTest, ADeviceWithLargeSectorsTakesOnlyWholeSectors) {
    const std::string image = dir_->Join("image");
    ASSERT_TRUE(WriteWholeFile(image, std::vector<uint8_t>(1 << 20, Untouched)));
    // Presents the image as a disk with 4096-byte sectors, so the rule is tested with a size
    // reported by a real block device, not one set by hand.
    LoopDevice loop(image, 4096);
    if (!loop.attached()) GTEST_SKIP() << "no loop device here: " << loop.why();
    int error = 0;
    ASSERT_TRUE(OpenDirectTarget(loop.path().c_str(), Write, 2, &target_, &error)) << strerror(error);
    ASSERT_EQ(target_.sectorSize, 4096u);
    // The target was opened directly because its path is not path_; OpenTransfers finds it in
    // target_ and hands it on.
    OpenTransfers(2, K64, false);
    transfers_.FillWriteBuffers(false, 11);

    // An offset of 512 here and a length of 1024 in the next call would be fine with 512-byte
    // sectors; both have to be refused on this device.
    EXPECT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 512, 4096), RequestStart::Failed);
    EXPECT_EQ(transfers_.StartTransfer(1, TransferKind::Write, 8192, 1024), RequestStart::Failed);
    ASSERT_EQ(transfers_.StartTransfer(0, TransferKind::Write, 8192, 8192), RequestStart::Pending);
    ASSERT_TRUE(WaitFor({0, 1}));
    uint32_t moved = 0;
    EXPECT_TRUE(transfers_.TransferResult(0, &moved));
    EXPECT_EQ(moved, 8192u);
    transfers_.UseTarget(nullptr);
    // The loop device is a local and goes before TearDown runs, so its descriptors are closed here
    // instead of being left to the fixture.
    CloseDirectTarget(&target_);

    std::vector<uint8_t> expected(1 << 20, Untouched);
    const std::vector<uint8_t> pattern = Pattern(11, 8192);
    std::copy(pattern.begin(), pattern.end(), expected.begin() + 8192);
    EXPECT_TRUE(ReadWholeFile(image) == expected);
}

}  // namespace

/*
 * Checks the memory that a run's lanes need and the limit on it. The size is streams * depth * 2 *
 * block size, with the depth first brought into its range and Auto counted as its largest block.
 * The byte count, the yes-or-no answer and the refusal text are compared for the same cases, so
 * that they cannot disagree about where the limit lies.
 */
#include "core/lane_buffers.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_tables.h"

namespace {

TEST(LaneBuffers, CostTwoBlocksPerLaneAndAreRefusedOnlyPastOneGibibyte) {
    constexpr uint32_t MB = 1024u * 1024u;
    struct Case {
        uint32_t streams;
        uint32_t depth;
        uint32_t blockSize;  // 0 = Auto
        uint64_t bytes;
        bool refused;
    };
    // Worked through for 16 streams at depth 32 with 1 MB blocks: 16 * 32 * 2 * 1 MB = 1024 MB,
    // exactly the limit and still allowed. Doubling the block to 2 MB is refused.
    const Case cases[] = {
        // One request per stream never comes near the limit, whatever the block.
        {16, 1, 0, 16ull * 2 * 16 * MB, false},
        {16, 0, 16 * MB, 16ull * 2 * 16 * MB, false},  // a depth never given counts as 1
        {1, 32, 0, 1ull << 30, false},                  // exactly the limit is allowed
        {2, 32, 0, 2ull << 30, true},                   // Auto may climb to 16 MB blocks
        {16, 32, 1 * MB, 1ull << 30, false},
        {16, 32, 2 * MB, 2ull << 30, true},
        {16, 32, 4096, 16ull * 32 * 4096 * 2, false},
        {2, 8, 0, 2ull * 8 * 16 * MB * 2, false},
        {16, 99, 16 * MB, 16ull << 30, true},  // past the most it counts as MaxDepth
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.streams) + "x" + std::to_string(c.depth) + " of " +
                                 std::to_string(c.blockSize);
        EXPECT_EQ(LaneBufferBytes(c.streams, c.depth, LaneBlockBytes(c.blockSize)), c.bytes) << what;
        EXPECT_EQ(LaneBuffersFit(c.streams, c.depth, LaneBlockBytes(c.blockSize)), !c.refused) << what;
        // Takes the block size as chosen, not through LaneBlockBytes, because the message has to
        // tell Auto from a chosen 16 MB. An empty text means the buffers fit.
        EXPECT_EQ(LaneBuffersRefusal(c.streams, c.depth, c.blockSize).empty(), !c.refused) << what;
    }
}

TEST(LaneBuffers, RefusalNamesTheStreamsDepthAndBlockSize) {
    EXPECT_EQ(LaneBuffersRefusal(16, 32, 2u * 1024u * 1024u),
              "16 streams at queue depth 32 with 2 MB blocks need 2048 MB of buffers, more than the 1024 MB "
              "allowed; choose fewer streams, a lower queue depth or a smaller block size.");
    // Auto is counted at 16 MB: 3 * 32 * 2 * 16 = 3072.
    EXPECT_EQ(LaneBuffersRefusal(3, 32, 0),
              "3 streams at queue depth 32 with Auto block size (up to 16 MB) need 3072 MB of buffers, more than "
              "the 1024 MB allowed; choose fewer streams, a lower queue depth or a smaller block size.");
}

TEST(LaneBuffers, RunDepthKeepsToOneThroughTheMost) {
    const uint32_t given[] = {0, 1, 2, MaxDepth, MaxDepth + 1, 0xFFFFFFFFu};
    // Matches given by index: 0 is raised to 1, and anything above MaxDepth is lowered to it.
    const uint32_t used[] = {1, 1, 2, MaxDepth, MaxDepth, MaxDepth};
    for (size_t i = 0; i < std::size(given); ++i) EXPECT_EQ(RunDepth(given[i]), used[i]) << given[i];
    EXPECT_EQ(MaxLanes, 512u);
}

}  // namespace

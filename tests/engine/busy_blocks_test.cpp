#include "engine/busy_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// As full as the passes make it, with blocks let go in any order: every block that is
// still held is found and no other, whatever slots the ones let go of had shared.
TEST(BusyBlocks, AgreesWithASetAsBlocksAreTakenAndLetGoInAnyOrder) {
    for (uint32_t blockSize : {512u, 4096u, 1u << 20}) {
        SCOPED_TRACE(blockSize);
        std::mt19937_64 draw(blockSize);
        auto blocks = std::make_unique<BusyBlocks>();
        std::set<int64_t> held;
        for (int round = 0; round < 20; ++round) {
            while (held.size() < BusyBlockSlots / 2) {
                const int64_t offset = static_cast<int64_t>(draw() % (1u << 22)) * blockSize;
                TakeBlock(*blocks, offset);
                held.insert(offset);
            }
            std::vector<int64_t> order(held.begin(), held.end());
            std::shuffle(order.begin(), order.end(), draw);
            order.resize(order.size() / 2 + round);
            for (int64_t offset : order) {
                LetGoOfBlock(*blocks, offset);
                held.erase(offset);
            }
            ASSERT_EQ(blocks->count, held.size());
            for (int64_t offset : held) ASSERT_TRUE(IsBlockBusy(*blocks, offset)) << offset;
            for (int64_t offset : order) ASSERT_FALSE(IsBlockBusy(*blocks, offset)) << offset;
        }
    }
}

TEST(BusyBlocks, TakingAHeldBlockAgainOrLettingGoOfAFreeOneChangesNothing) {
    BusyBlocks blocks{};
    TakeBlock(blocks, 0);
    TakeBlock(blocks, 0);
    LetGoOfBlock(blocks, 4096);
    EXPECT_EQ(blocks.count, 1u);
    EXPECT_TRUE(IsBlockBusy(blocks, 0));
    LetGoOfBlock(blocks, 0);
    EXPECT_EQ(blocks.count, 0u);
    EXPECT_FALSE(IsBlockBusy(blocks, 0));
}

}  // namespace

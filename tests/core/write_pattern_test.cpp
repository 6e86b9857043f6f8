/*
 * Checks FillWritePattern's bytes against a linear congruential generator, then their
 * repeatability by seed and their variety.
 */
#include "core/write_pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WritePattern, FollowsTheGenerator) {
    std::vector<uint8_t> bytes(3);
    FillWritePattern(bytes.data(), bytes.size(), 0);
    // state 1 = 2531011 (0x269EC3), state 2 = 2531011 * 214013 + 2531011 mod 2^32, ...
    uint32_t state = 0;
    for (uint8_t byte : bytes) {
        // The product is formed in 64 bits and cut to 32, which is the mod 2^32 step.
        state = static_cast<uint32_t>(static_cast<uint64_t>(state) * 214013u + 2531011u);
        EXPECT_EQ(byte, (state >> 16) & 0xFFu);
    }
    EXPECT_EQ(bytes[0], 0x26);
}

TEST(WritePattern, SameSeedSameBytesOtherSeedOtherBytes) {
    std::vector<uint8_t> a(4096), b(4096), c(4096);
    FillWritePattern(a.data(), a.size(), 12345);
    FillWritePattern(b.data(), b.size(), 12345);
    FillWritePattern(c.data(), c.size(), 12346);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(WritePattern, IsNotConstant) {
    std::vector<uint8_t> bytes(512);
    FillWritePattern(bytes.data(), bytes.size(), 777);
    int distinct[256] = {};
    for (uint8_t byte : bytes) distinct[byte] = 1;
    int count = 0;
    for (int d : distinct) count += d;
    // 512 even draws from 256 values hit about 256 * (1 - e^-2) = 221 of them, so 200 leaves
    // slack.
    EXPECT_GT(count, 200);
}

}  // namespace

/*
 * Runs CompressBlock on repetitive text, noise and empty input, and unpacks the result with zlib's
 * own uncompress, so that the library judges the stream. Compress supplies a block of the exact
 * capacity and keeps the returned length together with the bytes; Uncompress turns them back for
 * comparison with the source. A result of -1 is a refusal, for lack of room as well as for bad
 * arguments.
 */
#include "crash/compress_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> CrashLogText() {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "\tmodule" + std::to_string(i) + ".dll: 0x10000000-0x10001000 0.0.0.0 0000-00-00 00:00:00  \r\n";
    }
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Noise(size_t length) {
    // The seed is fixed, so each run gets the same bytes and the same compressed lengths.
    std::mt19937 random(20140607);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

// A destination block of exactly `capacity` bytes: AddressSanitizer stops any write past it.
struct Compressed {
    int32_t result;
    std::vector<uint8_t> bytes;
};

Compressed Compress(const std::vector<uint8_t>& source, int32_t capacity) {
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
    const int32_t result =
        CompressBlock(source.data(), static_cast<int32_t>(source.size()), block.get(), capacity);
    Compressed out{result, {}};
    // After a refusal bytes stays empty.
    if (result > 0) out.bytes.assign(block.get(), block.get() + result);
    return out;
}

std::vector<uint8_t> Uncompress(const std::vector<uint8_t>& stream, size_t originalLength) {
    // The spare byte lets a stream that unpacks to one byte too many show up as a wrong length,
    // and gives an empty original a buffer that is not null.
    std::vector<uint8_t> out(originalLength + 1);
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

TEST(CompressBlock, ACompressibleTextRoundTrips) {
    const std::vector<uint8_t> text = CrashLogText();
    const Compressed z = Compress(text, static_cast<int32_t>(text.size()));
    ASSERT_GT(z.result, 0);
    EXPECT_LT(z.result, static_cast<int32_t>(text.size()) / 4);
    // A zlib stream header for a 32 KB window at the highest level.
    EXPECT_EQ(z.bytes[0], 0x78);
    EXPECT_EQ(z.bytes[1], 0xDA);
    EXPECT_EQ(Uncompress(z.bytes, text.size()), text);
}

TEST(CompressBlock, ALargeBlockRoundTrips) {
    std::vector<uint8_t> dump = Noise(1 << 20);
    for (size_t i = 0; i < dump.size(); i += 3) dump[i] = 0;  // a dump is partly empty
    const Compressed z = Compress(dump, static_cast<int32_t>(dump.size()));
    ASSERT_GT(z.result, 0);
    EXPECT_EQ(Uncompress(z.bytes, dump.size()), dump);
}

TEST(CompressBlock, DataThatDoesNotShrinkIsRefused) {
    const std::vector<uint8_t> noise = Noise(4096);
    EXPECT_EQ(Compress(noise, 4096).result, -1);
}

// A stream of exactly the room it is given still counts; one byte less does not.
TEST(CompressBlock, AStreamThatFillsTheRoomExactlyFits) {
    for (const std::vector<uint8_t>& source : {CrashLogText(), Noise(100)}) {
        // Noise grows when compressed, so the first call gets 64 bytes more than the source to
        // learn the stream's true length.
        const int32_t length = Compress(source, static_cast<int32_t>(source.size()) + 64).result;
        ASSERT_GT(length, 0);
        const Compressed exact = Compress(source, length);
        EXPECT_EQ(exact.result, length);
        EXPECT_EQ(Uncompress(exact.bytes, source.size()), source);
        EXPECT_EQ(Compress(source, length - 1).result, -1);
    }
}

// An empty dump has nothing to compress into its zero bytes.
TEST(CompressBlock, AnEmptySourceDoesNotFitIntoNothing) {
    uint8_t byte = 0;
    EXPECT_EQ(CompressBlock(nullptr, 0, nullptr, 0), -1);
    // With valid pointers, the lack of room alone must bring the refusal.
    EXPECT_EQ(CompressBlock(&byte, 0, &byte, 0), -1);
}

TEST(CompressBlock, AnEmptySourceWithRoomGivesAnEmptyStream) {
    const Compressed z = Compress({}, 64);
    ASSERT_GT(z.result, 0);
    EXPECT_TRUE(Uncompress(z.bytes, 0).empty());
}

// Each call spoils one argument and keeps the others usable: source length, capacity, source
// pointer, destination pointer.
TEST(CompressBlock, BadArgumentsAreRefused) {
    uint8_t buffer[64] = {};
    EXPECT_EQ(CompressBlock(buffer, -1, buffer, 64), -1);
    EXPECT_EQ(CompressBlock(buffer, 8, buffer + 8, -1), -1);
    EXPECT_EQ(CompressBlock(nullptr, 8, buffer, 64), -1);
    EXPECT_EQ(CompressBlock(buffer, 8, nullptr, 64), -1);
}

}  // namespace

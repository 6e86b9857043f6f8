/*
 * Checks how ParseDiskExtents turns a raw volume-extents reply into a list of disk numbers. Record
 * builds the reply's bytes, Cut shortens them, and a table of cases pairs each reply with the
 * expected verdict and numbers. Each reply is copied to a heap block of its own size before
 * parsing, and the output list already holds one entry, so a lost or half-filled list shows as
 * well.
 */
#include "engine/disk_extents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Extent {
    uint32_t disk;
    int64_t start;
    int64_t length;
};

// Lays the record out as Windows x64 does, with the padding filled so that a reader that
// takes padding or offsets for disk numbers shows up.
std::vector<uint8_t> Record(uint32_t count, std::vector<Extent> extents, size_t trailingBytes = 0) {
    // An extent takes 24 bytes after the 8-byte header, so one extent makes 32 bytes. The 0xA5
    // fill also covers the trailing bytes, and padding read as a disk number would give
    // 0xA5A5A5A5.
    std::vector<uint8_t> bytes(DiskExtentsHeaderBytes + extents.size() * DiskExtentBytes + trailingBytes, 0xA5);
    // The count is written as given, not taken from extents.size(), so a record can claim more or
    // fewer extents than it holds.
    memcpy(bytes.data(), &count, sizeof count);
    for (size_t i = 0; i < extents.size(); ++i) {
        uint8_t* at = bytes.data() + DiskExtentsHeaderBytes + i * DiskExtentBytes;
        memcpy(at, &extents[i].disk, sizeof extents[i].disk);
        memcpy(at + DiskExtentStartOffset, &extents[i].start, sizeof extents[i].start);
        memcpy(at + DiskExtentLengthOffset, &extents[i].length, sizeof extents[i].length);
    }
    return bytes;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

struct ExtentsCase {
    const char* name;
    std::vector<uint8_t> record;  // parsed from a heap block of exactly this size
    bool parsed;
    std::vector<uint32_t> disks;
};

constexpr uint32_t Earlier = 77;  // already in the caller's list; must stay first and alone on failure

TEST(ParseDiskExtents, ReadsOnlyWhatTheReplyHolds) {
    const Extent disk0{0, 1048576, 500107862016};
    const Extent disk3{3, 32256, 8001563222016};
    const Extent disk5{5, 16777216, 1024};
    // For 0x0AAAAAAB, 24 bytes per extent make 2^32 + 8, which is 8 in 32 bits: a wrapped size
    // check would accept this 32-byte record.
    const ExtentsCase cases[] = {
        {"empty reply", {}, false, {}},
        {"shorter than the header", Cut(Record(0, {}), 7), false, {}},
        {"shorter than the header, count 1", Cut(Record(1, {}), 7), false, {}},
        {"header with no extents", Record(0, {}), true, {}},
        {"one extent, exact", Record(1, {disk3}), true, {3}},
        {"several extents", Record(3, {disk0, disk5, disk3}), true, {0, 5, 3}},
        {"disk number with every bit set", Record(1, {{0xFFFFFFFFu, 0, 512}}), true, {0xFFFFFFFFu}},
        {"count claims one, only the header came", Record(1, {}), false, {}},
        {"count claims one, a byte short", Cut(Record(1, {disk3}), 31), false, {}},
        {"count claims two, one came", Record(2, {disk0}), false, {}},
        {"count claims two, one came and 23 bytes", Record(2, {disk0}, 23), false, {}},
        {"count claims 2^32-1", Record(0xFFFFFFFFu, {disk0}), false, {}},
        {"count 0x0AAAAAAB, wraps a 32-bit product", Record(0x0AAAAAABu, {disk0}), false, {}},
        {"bytes beyond the count", Record(1, {disk5, disk3}, 5), true, {5}},
        {"count 0 followed by an extent", Record(0, {disk3}), true, {}},
    };
    for (const ExtentsCase& c : cases) {
        // An exactly sized heap block lets the sanitizers catch a read past the reply.
        std::unique_ptr<uint8_t[]> block(c.record.empty() ? nullptr : new uint8_t[c.record.size()]);
        // The empty reply has no block, so the parser gets null with size 0.
        if (block) memcpy(block.get(), c.record.data(), c.record.size());
        std::vector<uint32_t> disks{Earlier};
        EXPECT_EQ(ParseDiskExtents(block.get(), c.record.size(), &disks), c.parsed) << c.name;
        // Failing cases list no disks, so Earlier must remain alone; "several extents" expects 77,
        // 0, 5, 3, in record order.
        std::vector<uint32_t> expected{Earlier};
        expected.insert(expected.end(), c.disks.begin(), c.disks.end());
        EXPECT_EQ(disks, expected) << c.name;
    }
}

TEST(ParseDiskExtents, NullRecordIsNeverRead) {
    std::vector<uint32_t> disks;
    // 32 bytes would be enough for one extent, so the size alone gives no reason to refuse.
    EXPECT_FALSE(ParseDiskExtents(nullptr, 32, &disks));
    EXPECT_TRUE(disks.empty());
}

}  // namespace

// Where the jump over SetUnhandledExceptionFilter's entry may be written, for the shapes
// that entry takes in system libraries.
#include <gtest/gtest.h>

#include <vector>

#include "crash/patch_site.h"

namespace {

constexpr uint64_t Entry = 0x7FFB'1234'5000;

struct SiteCase {
    const char* name;
    std::vector<uint8_t> code;  // PatchLength bytes at Entry
    bool isStub;
    size_t length;
    bool targetInMemory;
    uint64_t targetOrSlot;
    bool fits;
};

class PatchSiteTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(PatchSiteTest, DecodesTheStubAndSaysWhetherTheJumpFits) {
    const SiteCase& c = GetParam();
    ASSERT_EQ(c.code.size(), PatchLength);
    const EntryStub stub = ReadEntryStub(c.code.data(), Entry);
    EXPECT_EQ(stub.isStub, c.isStub);
    if (c.isStub) {
        EXPECT_EQ(stub.length, c.length);
        EXPECT_EQ(stub.targetInMemory, c.targetInMemory);
        EXPECT_EQ(stub.targetOrSlot, c.targetOrSlot);
    }
    EXPECT_EQ(JumpFitsAtEntry(c.code.data(), stub), c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PatchSiteTest,
    ::testing::Values(
        // A hot-patch no-op, then jmp [rip+0x100]: exactly the jump's 14 bytes.
        SiteCase{"NoOpThenIndirectJump",
                 {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x25, 0x00, 0x01, 0x00, 0x00},
                 true, 14, true, Entry + 14 + 0x100, true},
        // REX.W jmp [rip-0x20] padded with int3 up to the next 16-byte slot.
        SiteCase{"IndirectJumpWithPadding",
                 {0x48, 0xFF, 0x25, 0xE0, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
                 true, 7, true, Entry + 7 - 0x20, true},
        // The next stub follows 8 bytes on: 14 bytes would break it.
        SiteCase{"IndirectJumpThenAnotherStub",
                 {0x48, 0xFF, 0x25, 0x10, 0x00, 0x00, 0x00, 0xCC, 0x48, 0xFF, 0x25, 0x08, 0x00, 0x00},
                 true, 7, true, Entry + 7 + 0x10, false},
        SiteCase{"RelativeJumpWithNopPadding",
                 {0xE9, 0x00, 0x10, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
                 true, 5, false, Entry + 5 + 0x1000, true},
        SiteCase{"RelativeJumpThenCode",
                 {0xE9, 0xFB, 0xFF, 0xFF, 0xFF, 0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC},
                 true, 5, false, Entry, false},
        // A function of its own: it has room.
        SiteCase{"FunctionPrologue",
                 {0x48, 0x83, 0xEC, 0x28, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x48, 0x8B, 0xC8, 0x48, 0x87},
                 false, 0, false, 0, true},
        // The jump itself, as the entry reads while patched: it must not be mistaken for
        // a stub with room (its address bytes are no padding), which is why the site is
        // remembered rather than worked out again.
        SiteCase{"OurOwnJump",
                 {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0x01, 0x00, 0x00, 0x00},
                 true, 6, true, Entry + 6, false}),
    [](const ::testing::TestParamInfo<SiteCase>& info) { return info.param.name; });

}  // namespace

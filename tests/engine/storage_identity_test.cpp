/*
 * Checks how a bus number becomes a name and how the raw bytes of a descriptor become a model and
 * a bus. The builder starts from a zeroed head, appends each string behind it and writes the
 * string's offset back into the head. Tests then shorten the size passed on, or bend an offset, to
 * see that only bytes within that size are used.
 */
#include "engine/storage_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(StorageBusName, NamesTheBusesThatTellAndNothingElse) {
    struct Case {
        uint32_t busType;
        const char* name;
    };
    const Case cases[] = {
        {0, ""},  // the system's "unknown": not told
        {1, "SCSI"},  {3, "ATA"},     {7, "USB"},       {0xA, "SAS"}, {0xB, "SATA"}, {0xC, "SD"},
        {0xE, "virtual"}, {0xF, "file-backed virtual"}, {0x11, "NVMe"}, {0x13, "UFS"},
        {0x14, ""},  // past the known ones
        {0x7f, ""},  {0xffffffffu, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StorageBusName(c.busType), c.name) << "bus type " << c.busType;
}

// A descriptor as the system returns it: the fields, then the strings at their offsets.
struct Descriptor {
    // Offset 0 means no string, so an id that is never set counts as missing. Strings start at
    // byte 40, behind the fields.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(40, 0);

    // Writes the lowest byte first: 0x11 at 28 gives 11 00 00 00. The four bytes must already
    // exist, as nothing checks the index.
    void Put32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // The offset is taken before the bytes grow: "ACME" lands at 40 and, with its NUL, puts the
    // next string at 45.
    uint32_t Append(const std::string& text) {
        const auto offset = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return offset;
    }
    Descriptor& Vendor(const std::string& text) {
        Put32(12, Append(text));
        return *this;
    }
    Descriptor& Product(const std::string& text) {
        Put32(16, Append(text));
        return *this;
    }
    Descriptor& Bus(uint32_t busType) {
        Put32(28, busType);
        return *this;
    }
    // Starts from old values, so a model or bus that is not overwritten shows up as "stale". The
    // size may be smaller than the buffer to mimic a cut answer, but never larger.
    StorageIdentity Read(size_t size) const {
        StorageIdentity identity{"stale", "stale", 7};
        ReadStorageDescriptor(bytes.data(), size, &identity);
        return identity;
    }
    StorageIdentity Read() const { return Read(bytes.size()); }
};

TEST(StorageDescriptor, ModelIsVendorAndProductWithoutTheirPadding) {
    const StorageIdentity identity = Descriptor().Vendor("ACME    ").Product("  Fast Disk 1TB      ").Bus(0x11).Read();
    EXPECT_EQ(identity.model, "ACME Fast Disk 1TB");
    EXPECT_EQ(identity.bus, "NVMe");
    EXPECT_EQ(identity.sizeBytes, 7u) << "the size comes from another question";
}

TEST(StorageDescriptor, AMissingOrBlankIdLeavesNoStrayBlank) {
    // NVMe drives often have no vendor id (offset 0) or one of blanks only.
    EXPECT_EQ(Descriptor().Product("Fast Disk").Bus(0xB).Read().model, "Fast Disk");
    EXPECT_EQ(Descriptor().Vendor("    ").Product("Fast Disk").Read().model, "Fast Disk");
    EXPECT_EQ(Descriptor().Vendor("ACME").Read().model, "ACME");
    const StorageIdentity none = Descriptor().Read();
    EXPECT_EQ(none.model, "");
    EXPECT_EQ(none.bus, "") << "bus type 0 is unknown";
}

TEST(StorageDescriptor, AStringIsReadOnlyAsFarAsTheAnswerHoldsIt) {
    Descriptor descriptor;
    // The buffer is now 40 + 5 + 10 = 55 bytes, with the product id and its NUL in the last ten,
    // from 45. A size of 49 therefore holds just "Fast".
    descriptor.Vendor("ACME").Product("Fast Disk");
    // Cut inside the product id (no NUL before the end): only what arrived is read.
    const size_t productAt = descriptor.bytes.size() - 10;
    EXPECT_EQ(descriptor.Read(productAt + 4).model, "ACME Fast");
    // An offset at or past the end names nothing.
    EXPECT_EQ(descriptor.Read(productAt).model, "ACME");
    descriptor.Put32(16, 5000);
    EXPECT_EQ(descriptor.Read().model, "ACME");
}

TEST(StorageDescriptor, BytesThatAreNoTextAreLeftOut) {
    // Dropped bytes leave no blank behind, so the two halves join up.
    EXPECT_EQ(Descriptor().Product(std::string("Disk\x01\xff" "One\t")).Read().model, "DiskOne");
}

TEST(StorageDescriptor, AnAnswerTooShortForItsFieldsTellsNothing) {
    const Descriptor descriptor = Descriptor().Vendor("ACME").Product("Disk").Bus(7);
    // The bus field fills bytes 28 to 31, so a size of 31 ends one byte short of it.
    const StorageIdentity cut = descriptor.Read(31);
    EXPECT_EQ(cut.model, "");
    EXPECT_EQ(cut.bus, "");
    StorageIdentity identity;
    // The size is not 0, so only the null pointer can tell that there is nothing to read.
    ReadStorageDescriptor(nullptr, 100, &identity);
    EXPECT_EQ(identity.model, "");
}

}  // namespace

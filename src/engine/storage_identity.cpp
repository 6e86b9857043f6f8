/*
 * Turns the raw bytes of a storage device descriptor into a model string and a bus name.
 * ReadStorageDescriptor checks the length once, reads two offsets and a bus number from fixed
 * places, and hands them to DescriptorIdString and StorageBusName.
 */
#include "engine/storage_identity.h"

namespace {

// Where the storage device descriptor keeps its fields, in bytes.
constexpr size_t VendorIdOffsetAt = 12;
constexpr size_t ProductIdOffsetAt = 16;
constexpr size_t BusTypeAt = 28;
// The four-byte bus type at 28 ends here: 28 + 4 = 32.
constexpr size_t FieldsEnd = 32;

// The caller guarantees four readable bytes, at any alignment. 2C 01 00 00 gives 300.
uint32_t ReadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string StorageBusName(uint32_t busType) {
    // Indexed by bus number, so the order must stay: 11 is SATA, 17 is NVMe.
    static const char* const names[] = {
        "",        "SCSI", "ATAPI", "ATA", "1394", "SSA",    "Fibre Channel", "USB",
        "RAID",    "iSCSI", "SAS",  "SATA", "SD",  "MMC",    "virtual",       "file-backed virtual",
        "Storage Spaces", "NVMe", "SCM", "UFS",
    };
    return busType < sizeof names / sizeof names[0] ? names[busType] : "";
}

std::string DescriptorIdString(const uint8_t* descriptor, size_t size, uint32_t offset) {
    if (offset == 0 || offset >= size) return {};
    std::string text;
    for (size_t i = offset; i < size && descriptor[i] != 0; ++i) {
        const auto c = static_cast<char>(descriptor[i]);
        // Some drives send bytes that are no text at all: they are left out, not guessed at.
        if (descriptor[i] >= 0x20 && descriptor[i] < 0x7f) text += c;
    }
    size_t first = 0;
    while (first < text.size() && Blank(text[first])) ++first;
    // Blanks inside stay; text of blanks alone ends with `end == first`, hence empty.
    size_t end = text.size();
    while (end > first && Blank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

void ReadStorageDescriptor(const uint8_t* descriptor, size_t size, StorageIdentity* identity) {
    // Cleared before the length check, so a reused identity keeps no old text.
    identity->model.clear();
    identity->bus.clear();
    if (descriptor == nullptr || size < FieldsEnd) return;
    const std::string vendor = DescriptorIdString(descriptor, size, ReadLittleEndian32(descriptor + VendorIdOffsetAt));
    const std::string product = DescriptorIdString(descriptor, size, ReadLittleEndian32(descriptor + ProductIdOffsetAt));
    identity->model = vendor.empty() || product.empty() ? vendor + product : vendor + " " + product;
    identity->bus = StorageBusName(ReadLittleEndian32(descriptor + BusTypeAt));
}

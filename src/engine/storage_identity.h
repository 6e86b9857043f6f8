// What the system tells of the drive that holds a target: its model, the bus it hangs on
// and its size. The reading of the storage descriptor is plain code, so that its offsets
// and padding are tested without a drive. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct StorageIdentity {
    std::string model;       // vendor and product id, ASCII; empty when not told
    std::string bus;         // "NVMe", "SATA", "USB", ...; empty when not told
    uint64_t sizeBytes = 0;  // of the disk; 0 when not told
};

// The name of a storage bus type number (the system's STORAGE_BUS_TYPE); empty for
// "unknown" and for numbers this program does not know.
std::string StorageBusName(uint32_t busType);

// One id string of a storage device descriptor: the bytes from `offset` up to a NUL or
// the end of what the system returned, printable ASCII only, without the blanks drives
// pad them with. Empty when the offset is 0 (the system's "none") or out of range.
std::string DescriptorIdString(const uint8_t* descriptor, size_t size, uint32_t offset);

// Fills `model` (vendor and product id, one blank between them) and `bus` from a storage
// device descriptor of `size` valid bytes; a descriptor too short to hold its fields
// leaves both empty.
void ReadStorageDescriptor(const uint8_t* descriptor, size_t size, StorageIdentity* identity);

#include "engine/disk_extents.h"

#include <bit>
#include <cstring>

namespace {

// The record comes from Windows x64, and every build of this program is little-endian.
static_assert(std::endian::native == std::endian::little);

// The record may come from any byte buffer, so nothing is read through a cast pointer.
uint32_t ReadUint32(const uint8_t* at) {
    uint32_t value = 0;
    memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

bool ParseDiskExtents(const uint8_t* record, size_t returnedBytes, std::vector<uint32_t>* diskNumbers) {
    if (record == nullptr || returnedBytes < DiskExtentsHeaderBytes) return false;
    const uint32_t count = ReadUint32(record);
    // Divided rather than multiplied, so that no claimed count can overflow the check.
    if (count > (returnedBytes - DiskExtentsHeaderBytes) / DiskExtentBytes) return false;
    for (uint32_t i = 0; i < count; ++i) {
        diskNumbers->push_back(ReadUint32(record + DiskExtentsHeaderBytes + size_t{i} * DiskExtentBytes));
    }
    return true;
}

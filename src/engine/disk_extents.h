// Reading the record a volume gives back when asked which disks its extents lie on.
// Portable: the record is read as the bytes Windows x64 lays out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The record's layout: a 32-bit extent count padded to 8 bytes, then 24 bytes per extent
// (32-bit disk number padded to 8, 64-bit starting offset, 64-bit length).
inline constexpr size_t DiskExtentsHeaderBytes = 8;
inline constexpr size_t DiskExtentBytes = 24;
inline constexpr size_t DiskExtentStartOffset = 8;
inline constexpr size_t DiskExtentLengthOffset = 16;

// Appends the disk number of every extent the record lists. False, with nothing appended,
// when `returnedBytes` cannot hold the header or the extents the count claims: a short
// reply tells nothing certain about where the volume lies.
bool ParseDiskExtents(const uint8_t* record, size_t returnedBytes, std::vector<uint32_t>* diskNumbers);

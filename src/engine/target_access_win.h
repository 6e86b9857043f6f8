// Reaching a test target: its size and sector size, locking the volumes of a physical
// disk, and closing what a test opened (opening with retries is win32/open_with_retry_win.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/io_slot_win.h"
#include "win32/open_with_retry_win.h"

// Flags every target and volume is opened with.
inline constexpr DWORD TargetOpenFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;
inline constexpr DWORD TargetShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Size in bytes; 0 when nothing reports one or the device is not ready.
int64_t QueryTargetSize(HANDLE handle, const wchar_t* path);

// Sector size in bytes; 512 when nothing reports one.
uint32_t QuerySectorSize(HANDLE handle, const wchar_t* path);

// Appends the disk number of every extent of the volume. False, with nothing appended,
// when the volume does not say where it lies or its reply is short or malformed.
bool ReadVolumeDiskExtents(HANDLE volume, std::vector<uint32_t>* diskNumbers);

// Locks and dismounts every mounted single-extent volume on the disk; the locked
// handles go to `lockedVolumes` and hold their locks until CloseStreams.
void LockDiskVolumes(int32_t disk, std::vector<HANDLE>& lockedVolumes);

// Closes the locked volumes, then the handles of the first `streamCount` streams, each
// held by the first of its `depth` lanes; the other lanes only share it and are left
// without one. Harmless when nothing is open.
void CloseStreams(IoSlot* slots, uint32_t streamCount, std::vector<HANDLE>& lockedVolumes, uint32_t depth = 1);

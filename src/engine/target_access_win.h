// Reaching a test target: opening with retries, its size and sector size, locking the
// volumes of a physical disk, and closing what a test opened.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Flags every target and volume is opened with.
inline constexpr DWORD TargetOpenFlags = FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN;
inline constexpr DWORD TargetShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A handle, or INVALID_HANDLE_VALUE with the last error of the final attempt.
HANDLE OpenWithRetry(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     int32_t timeoutMs);

// Size in bytes; 0 when nothing reports one or the device is not ready.
int64_t QueryTargetSize(HANDLE handle, const wchar_t* path);

// Sector size in bytes; 512 when nothing reports one.
uint32_t QuerySectorSize(HANDLE handle, const wchar_t* path);

// Appends the disk number of every extent of the volume. False, with nothing appended,
// when the volume does not say where it lies or its reply is short or malformed.
bool ReadVolumeDiskExtents(HANDLE volume, std::vector<uint32_t>* diskNumbers);

// Locks and dismounts every mounted single-extent volume on the disk; the locked
// handles go to appState.lockedVolumes and hold their locks until CloseStreams.
void LockDiskVolumes(int32_t disk);

// Closes the locked volumes, then every stream handle. Harmless when nothing is open.
void CloseStreams();

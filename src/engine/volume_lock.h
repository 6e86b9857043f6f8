// Which volumes are locked and dismounted before a physical disk is written.
// Portable: the drive letters and the volume calls are passed in.
#pragma once

#include <cstdint>
#include <vector>

using VolumeHandle = void*;

inline constexpr int32_t LocalVolumeOpenTimeoutMs = 1000;

class VolumeCalls {
public:
    virtual uint32_t LogicalDrives() = 0;  // bit 0 = A:
    virtual bool IsRemote(char16_t letter) = 0;
    // Opens "\\.\X:" for reading with the retry rule; false when it did not open.
    virtual bool Open(char16_t letter, int32_t timeoutMs, VolumeHandle* volume) = 0;
    virtual bool IsMounted(VolumeHandle volume) = 0;
    // The disk numbers of the volume's extents; false for a volume spread over several
    // extents or one whose extents cannot be read.
    virtual bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) = 0;
    virtual bool Lock(VolumeHandle volume) = 0;
    virtual void Dismount(VolumeHandle volume) = 0;
    virtual void Close(VolumeHandle volume) = 0;
    // The volume stays open and locked until the test's streams are closed.
    virtual void KeepLocked(VolumeHandle volume) = 0;

protected:
    ~VolumeCalls() = default;
};

// Locks and dismounts every mounted volume lying on `disk` in a single extent. A network
// drive is tried once, without waiting. Volumes that refuse anything are skipped.
void LockVolumesOfDisk(VolumeCalls& calls, int32_t disk);

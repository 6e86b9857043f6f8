#include "engine/volume_lock.h"

namespace {

// Locks the volume when one of its extents lies on the disk; true when it was kept.
bool LockIfOnDisk(VolumeCalls& calls, VolumeHandle volume, int32_t disk) {
    if (!calls.IsMounted(volume)) return false;
    std::vector<uint32_t> disks;
    if (!calls.DiskExtents(volume, &disks)) return false;
    for (uint32_t extentDisk : disks) {
        if (extentDisk != static_cast<uint32_t>(disk)) continue;
        if (!calls.Lock(volume)) return false;
        calls.KeepLocked(volume);
        calls.Dismount(volume);
        // One handle is kept once: a second extent on the same disk must not list the
        // handle twice, or it would be closed twice.
        return true;
    }
    return false;
}

}  // namespace

void LockVolumesOfDisk(VolumeCalls& calls, int32_t disk) {
    const uint32_t drives = calls.LogicalDrives();
    for (uint32_t bit = 0; bit < 26; ++bit) {
        if ((drives & (1u << bit)) == 0) continue;
        const char16_t letter = static_cast<char16_t>(u'A' + bit);
        const int32_t timeout = calls.IsRemote(letter) ? 0 : LocalVolumeOpenTimeoutMs;
        VolumeHandle volume = nullptr;
        if (!calls.Open(letter, timeout, &volume)) continue;
        if (!LockIfOnDisk(calls, volume, disk)) calls.Close(volume);
    }
}

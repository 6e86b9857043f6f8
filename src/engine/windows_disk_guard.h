// Whether a write test would reach the volume that holds Windows. Portable: opening the
// volume, reading its extents, the clock and the sleep are passed in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/opened_target.h"
#include "engine/volume_lock.h"

enum class VolumeOpen : uint8_t {
    Opened,
    NotFound,  // file or path not found, or a bad name: retrying cannot help
    Failed,    // any other error: may pass
};

inline constexpr uint32_t GuardOpenTimeoutMs = 100;
inline constexpr uint32_t GuardOpenRetryMs = 1;

class GuardCalls {
public:
    // Opens "\\.\X:" for reading.
    virtual VolumeOpen OpenVolume(char16_t letter, VolumeHandle* volume) = 0;
    // The disk numbers of the volume's extents; false when they cannot be read.
    virtual bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) = 0;
    // Which volume the handle reached; unknown when the storage stack does not tell.
    virtual VolumeIdentity Identity(VolumeHandle volume) = 0;
    virtual void Close(VolumeHandle volume) = 0;
    virtual uint32_t TickCount() = 0;  // 32-bit milliseconds, wraps
    virtual void Sleep(uint32_t milliseconds) = 0;

protected:
    ~GuardCalls() = default;
};

// True when the volume of `directory` ("C:\Windows") lies on the target, or cannot be
// shown not to: the write test must then be refused. A file is never the volume. A volume
// is that volume when it has the same letter or, where both openings tell, the same
// identity: a second letter of the Windows volume is the Windows volume.
bool VolumeOnTarget(GuardCalls& calls, const char16_t* directory, const JudgedTarget& target);

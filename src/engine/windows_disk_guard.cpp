#include "engine/windows_disk_guard.h"

#include "core/open_retry.h"
#include "engine/target_path.h"

namespace {

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The volume opened through the engine's retry rule, so the guard waits for a busy
// volume exactly as a test waits for its target.
class VolumeOpenAttempts final : public OpenAttempts {
public:
    VolumeOpenAttempts(GuardCalls& calls, char16_t letter) : calls_(calls), letter_(letter) {}

    bool TryOpen(uint32_t* error) override {
        switch (calls_.OpenVolume(letter_, &volume_)) {
            case VolumeOpen::Opened: return true;
            case VolumeOpen::NotFound: *error = ErrorFileNotFound; return false;
            case VolumeOpen::Failed: break;
        }
        *error = 0;
        return false;
    }
    uint32_t TickCount() override { return calls_.TickCount(); }
    void Sleep(uint32_t milliseconds) override { calls_.Sleep(milliseconds); }

    VolumeHandle volume() const { return volume_; }

private:
    GuardCalls& calls_;
    char16_t letter_;
    VolumeHandle volume_ = nullptr;
};

static_assert(GuardOpenTimeoutMs / 100 == GuardOpenRetryMs, "RetryOpen sleeps a hundredth of the time-out");

// The Windows volume opened, or null when it does not open in time.
VolumeHandle OpenWindowsVolume(GuardCalls& calls, char16_t letter) {
    VolumeOpenAttempts attempts(calls, letter);
    uint32_t error = 0;
    return RetryOpen(attempts, static_cast<int32_t>(GuardOpenTimeoutMs), &error) ? attempts.volume() : nullptr;
}

// True when one of the volume's extents lies on `disk`, or where it lies cannot be read.
bool VolumeOnDisk(GuardCalls& calls, char16_t letter, int32_t disk) {
    const VolumeHandle volume = OpenWindowsVolume(calls, letter);
    if (!volume) return true;
    std::vector<uint32_t> disks;
    const bool read = calls.DiskExtents(volume, &disks);
    calls.Close(volume);
    // A volume that names no disk at all (Wine's C: does so) cannot be shown to lie
    // elsewhere.
    if (!read || disks.empty()) return true;
    for (uint32_t extentDisk : disks) {
        if (extentDisk == static_cast<uint32_t>(disk)) return true;
    }
    return false;
}

// The same letter is the same volume; so is the same identity, whatever the letter. Without
// both identities a volume not named by a letter cannot be placed.
bool SameVolume(GuardCalls& calls, char16_t letter, const JudgedTarget& target) {
    if (target.path.volumeLetter == letter) return true;
    if (target.volume.known) {
        const VolumeHandle volume = OpenWindowsVolume(calls, letter);
        if (volume) {
            const VolumeIdentity windows = calls.Identity(volume);
            calls.Close(volume);
            if (windows.known) return SameVolumeIdentity(windows, target.volume);
        }
    }
    return target.path.volumeLetter == 0;
}

}  // namespace

bool VolumeOnTarget(GuardCalls& calls, const char16_t* directory, const JudgedTarget& target) {
    if (directory[0] == u'\0' || directory[1] != u':') return true;
    const char16_t letter = UpperAscii(directory[0]);
    switch (target.path.kind) {
        case TargetKind::File: return false;  // writing a file destroys only that file
        case TargetKind::Volume: return SameVolume(calls, letter, target);
        case TargetKind::OtherDevice: return true;
        case TargetKind::PhysicalDisk: break;
    }
    return VolumeOnDisk(calls, letter, target.path.diskNumber);
}

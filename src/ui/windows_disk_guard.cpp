#include "ui/windows_disk_guard.h"

#include "engine/open_retry.h"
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

// True when one of the volume's extents lies on `disk`, or where it lies cannot be read.
bool VolumeOnDisk(GuardCalls& calls, char16_t letter, int32_t disk) {
    VolumeOpenAttempts attempts(calls, letter);
    uint32_t error = 0;
    if (!RetryOpen(attempts, static_cast<int32_t>(GuardOpenTimeoutMs), &error)) return true;
    std::vector<uint32_t> disks;
    const bool read = calls.DiskExtents(attempts.volume(), &disks);
    calls.Close(attempts.volume());
    // A volume that names no disk at all (Wine's C: does so) cannot be shown to lie
    // elsewhere.
    if (!read || disks.empty()) return true;
    for (uint32_t extentDisk : disks) {
        if (extentDisk == static_cast<uint32_t>(disk)) return true;
    }
    return false;
}

}  // namespace

bool VolumeOnTarget(GuardCalls& calls, const char16_t* directory, const char16_t* targetPath) {
    if (directory[0] == u'\0' || directory[1] != u':') return true;
    const char16_t letter = UpperAscii(directory[0]);
    const TargetPathInfo target = ReadTargetPath(targetPath);
    switch (target.kind) {
        case TargetKind::File: return false;  // writing a file destroys only that file
        case TargetKind::Volume: return target.volumeLetter == 0 || target.volumeLetter == letter;
        case TargetKind::OtherDevice: return true;
        case TargetKind::PhysicalDisk: break;
    }
    return VolumeOnDisk(calls, letter, target.diskNumber);
}

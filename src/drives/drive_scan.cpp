#include "drives/drive_scan.h"

#include "drives/drive_paths.h"

namespace {

bool IsListed(const std::vector<ScannedDrive>& list, std::u16string_view path) {
    for (const ScannedDrive& entry : list) {
        if (SameDrivePath(entry.path, path)) return true;
    }
    return false;
}

// One open attempt: a busy target is retried every timeout / 100 ms until the timeout
// has run out; a missing one fails at once, and a timeout of 0 allows a single try.
bool OpenAttempt(DriveScanSystem& system, const std::u16string& path, uint32_t timeoutMs) {
    const uint32_t deadline = system.TickCount() + timeoutMs;
    for (;;) {
        const ProbeOpenResult result = system.OpenForReading(path);
        if (result == ProbeOpenResult::Opened) return true;
        if (result == ProbeOpenResult::Missing) return false;
        if (static_cast<int32_t>(deadline - system.TickCount()) <= 0) return false;
        system.Sleep(timeoutMs / 100);
    }
}

}  // namespace

bool LookupVolumeLabel(DriveScanSystem& system, std::u16string_view path, std::u16string& label) {
    std::u16string form = ProbeFormOf(path);
    label.clear();
    if (system.VolumeLabel(form, label)) return true;
    label.clear();
    form = WithTrailingBackslash(form);
    if (system.VolumeLabel(form, label)) return true;
    label.clear();
    return false;
}

bool ProbeDrive(DriveScanSystem& system, std::vector<ScannedDrive>& list, std::u16string_view path) {
    std::u16string form = ProbeFormOf(path);
    // The form it would be opened in counts too: "\\.\C:\" names the listed "\\.\C:".
    if (IsListed(list, path) || IsListed(list, form)) return false;

    // Network drives are never waited for: an unreachable server would hold the scan.
    const uint32_t timeoutMs = IsDriveLetterDevicePath(form) && system.IsRemoteDrive(form[4]) ? 0 : ProbeTimeoutMs;
    if (!OpenAttempt(system, form, timeoutMs)) {
        form = WithTrailingBackslash(form);
        if (!OpenAttempt(system, form, timeoutMs)) return false;
    }

    ScannedDrive entry{form, u"", system.OpenTargetSize(form)};
    LookupVolumeLabel(system, form, entry.label);
    // A drive letter's device path often has no label where its plain form ("C:") does.
    if (entry.label.empty() && form.size() > 4) LookupVolumeLabel(system, std::u16string_view(form).substr(4), entry.label);
    list.push_back(std::move(entry));
    system.CloseTarget();
    return true;
}

int32_t ScanDrives(DriveScanSystem& system, std::vector<ScannedDrive>& list, std::u16string_view commandLineDrive,
                   std::u16string_view commandLineFile) {
    if (!commandLineDrive.empty()) ProbeDrive(system, list, CommandLineDriveProbePath(commandLineDrive));
    if (list.empty()) {
        const uint32_t mask = system.LogicalDriveMask();
        for (uint32_t bit = 0; bit < 26; ++bit) {
            if (mask & (1u << bit)) ProbeDrive(system, list, DriveLetterDevicePath(static_cast<char16_t>(u'A' + bit)));
        }
        for (uint32_t disk = 0; disk <= HighestPhysicalDisk; ++disk) ProbeDrive(system, list, PhysicalDiskPath(disk));
    }
    // Only what this probe opened is the file: "PHYSICALDRIVE1" or "D:\" must never turn
    // into the device of that name, which a write test would destroy in the file's place.
    if (commandLineFile.empty() || !ProbeDrive(system, list, commandLineFile)) return -1;
    return static_cast<int32_t>(list.size() - 1);
}

#include "engine/opened_target.h"

namespace {

// File < Volume < PhysicalDisk < OtherDevice: each guards more than the one before.
int Strictness(TargetKind kind) {
    switch (kind) {
        case TargetKind::File: return 0;
        case TargetKind::Volume: return 1;
        case TargetKind::PhysicalDisk: return 2;
        case TargetKind::OtherDevice: return 3;
    }
    return 3;
}

struct HandleKind {
    TargetKind kind;
    int32_t diskNumber;
};

HandleKind DeviceKindOf(const HandleReport& report) {
    if (report.deviceNumberAnswered && report.partitionNumber == 0) {
        return {TargetKind::PhysicalDisk, static_cast<int32_t>(report.deviceNumber)};
    }
    if (report.deviceNumberAnswered || report.extentsAnswered) return {TargetKind::Volume, 0};
    return {TargetKind::OtherDevice, 0};
}

}  // namespace

bool SameVolumeIdentity(const VolumeIdentity& a, const VolumeIdentity& b) {
    return a.known && b.known && a.deviceType == b.deviceType && a.deviceNumber == b.deviceNumber &&
           a.partitionNumber == b.partitionNumber;
}

bool ReportsFile(const HandleReport& report) {
    if (!report.opened || report.fileType != HandleFileType::Disk) return false;
    if (!report.standardInfoAnswered || report.isDirectory || !report.nameAnswered) return false;
    // A volume opened whole may still answer as its root "\": only a name below it is a file.
    for (char16_t c : report.nameOnVolume) {
        if (c != u'\\' && c != u'/') return true;
    }
    return false;
}

JudgedTarget JudgeTarget(const char16_t* targetPath, const HandleReport& report) {
    JudgedTarget judged{ReadTargetPath(targetPath), {false, 0, 0, 0}};
    if (report.opened && report.deviceNumberAnswered) {
        judged.volume = {true, report.deviceType, report.deviceNumber, report.partitionNumber};
    }
    if (!report.opened || ReportsFile(report)) return judged;

    TargetPathInfo& path = judged.path;
    const HandleKind handle = DeviceKindOf(report);
    if (Strictness(handle.kind) > Strictness(path.kind)) {
        // The name said less than what was opened: "C:\t.bin" leading to a disk, "\\.\E:"
        // leading to a whole disk. A letter then names no volume that was reached.
        if (handle.kind != TargetKind::Volume) path.volumeLetter = 0;
        path.kind = handle.kind;
        path.diskNumber = handle.diskNumber;
    } else if (path.kind == TargetKind::PhysicalDisk && report.deviceNumberAnswered) {
        path.diskNumber = static_cast<int32_t>(report.deviceNumber);  // "\\.\PhysicalDrive1" may lead to disk 0
    }
    path.isDevice = path.kind != TargetKind::File;
    path.isPhysicalDisk = path.kind == TargetKind::PhysicalDisk;
    return judged;
}

bool SameJudgedTarget(const JudgedTarget& agreed, const JudgedTarget& opened) {
    if (agreed.path.kind != opened.path.kind) return false;
    if (agreed.path.kind == TargetKind::PhysicalDisk && agreed.path.diskNumber != opened.path.diskNumber) return false;
    return !agreed.volume.known || !opened.volume.known || SameVolumeIdentity(agreed.volume, opened.volume);
}

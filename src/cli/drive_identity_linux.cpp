/*
 * Turns a target path into the model, bus and size of the disk beneath it. A stat of the path
 * gives a device number, the number leads through sysfs to the disk's real directory, and the
 * fields are read from there. A missing attribute reads as empty text, so it leaves its own field
 * unset without stopping the others.
 */
#include "cli/drive_identity_linux.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

// The file's text without the blanks and line end sysfs pads it with; empty when missing.
std::string ReadTrimmed(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::string();
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Without a slash, npos + 1 wraps to 0 and the whole text comes back, so the empty path of a
// failed RealPath stays empty.
std::string LastPart(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A vendor file of a PCI or virtio device holds its number ("0x1af4"): no name for people.
bool IsNumber(const std::string& text) { return text.rfind("0x", 0) == 0; }

std::string Model(const std::string& disk) {
    const std::string model = ReadTrimmed(disk + "/device/model");
    if (model.empty()) return std::string();
    const std::string vendor = ReadTrimmed(disk + "/device/vendor");
    // A model that already begins with its vendor stands alone: "ABC" and "ABC 100" give "ABC
    // 100".
    if (vendor.empty() || IsNumber(vendor) || model.rfind(vendor, 0) == 0) return model;
    return vendor + " " + model;
}

std::string Bus(const std::string& disk) {
    const std::string subsystem = LastPart(RealPath(disk + "/device/subsystem"));
    if (subsystem.empty()) return LastPart(disk).rfind("loop", 0) == 0 ? "loop" : std::string();
    if (subsystem == "nvme") return "NVMe";
    if (subsystem == "mmc") return "MMC";
    if (subsystem == "scsi") {
        // SATA and USB disks both show as SCSI: where the disk hangs tells them apart.
        const std::string path = RealPath(disk);
        if (path.find("/usb") != std::string::npos) return "USB";
        if (path.find("/ata") != std::string::npos) return "SATA";
        return "SCSI";
    }
    return subsystem;
}

}  // namespace

DriveIdentity SysfsDriveIdentity(const std::string& sysDir, uint32_t major, uint32_t minor) {
    DriveIdentity drive;
    std::string disk = RealPath(sysDir + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    if (disk.empty()) return drive;
    // The link is resolved by now, so a partition lies inside its disk's directory: cutting
    // ".../sda/sda1" at the last slash leaves ".../sda".
    if (Exists(disk + "/partition")) disk = disk.substr(0, disk.find_last_of('/'));
    drive.model = Model(disk);
    drive.bus = Bus(disk);
    const std::string sectors = ReadTrimmed(disk + "/size");
    uint64_t count = 0;
    // Nineteen digits fit in 64 bits. Longer or non-digit text may wrap the count below, but then
    // the count is dropped.
    bool digits = !sectors.empty() && sectors.size() <= 19;
    for (const char c : sectors) {
        if (c < '0' || c > '9') digits = false;
        count = count * 10 + static_cast<uint64_t>(c - '0');
    }
    // Testing the limit first keeps the product from wrapping; 2048 units give 1048576 bytes.
    if (digits && count <= UINT64_MAX / 512) drive.sizeBytes = count * 512;
    return drive;
}

DriveIdentity LinuxDriveIdentity(const std::string& target) {
    struct stat status {};
    if (stat(target.c_str(), &status) != 0) return DriveIdentity{};
    // A device node stands for itself (st_rdev), a regular file for the device its file system
    // reports (st_dev).
    const dev_t device = S_ISBLK(status.st_mode) ? status.st_rdev : S_ISREG(status.st_mode) ? status.st_dev : 0;
    if (device == 0) return DriveIdentity{};
    return SysfsDriveIdentity("/sys", major(device), minor(device));
}

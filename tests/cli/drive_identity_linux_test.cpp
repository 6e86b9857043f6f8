// The drive's identity read from a copy of sysfs laid out as the kernel lays it out: the
// /sys/dev/block links into /sys/devices, a partition under its disk, the device link and
// its subsystem.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/drive_identity_linux.h"

namespace {

class FakeSysfs : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << strerror(errno);
        root_ = pattern;
    }
    void TearDown() override {
        if (!root_.empty()) {
            EXPECT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
        }
    }

    void Folder(const std::string& path) { ASSERT_EQ(system(("mkdir -p '" + root_ + "/" + path + "'").c_str()), 0); }
    void File(const std::string& path, const std::string& text) {
        Folder(path.substr(0, path.find_last_of('/')));
        std::ofstream(root_ + "/" + path) << text;
    }
    // A link at `path` to `target`: relative to the link's folder as sysfs has them, or from
    // the copy's root when it starts with '/'.
    void Link(const std::string& path, const std::string& target) {
        Folder(path.substr(0, path.find_last_of('/')));
        const std::string to = target[0] == '/' ? root_ + target : target;
        ASSERT_EQ(symlink(to.c_str(), (root_ + "/" + path).c_str()), 0) << path;
    }
    // The folder of a device under /sys/devices, with its size and its /sys/dev/block link.
    void Device(const std::string& numbers, const std::string& devicePath, const std::string& sectors) {
        File("devices/" + devicePath + "/size", sectors + "\n");
        Link("dev/block/" + numbers, "../../devices/" + devicePath);
    }

    std::string root_;
};

TEST_F(FakeSysfs, EachKindOfDriveGivesWhatItsFilesTell) {
    // An NVMe namespace and its second partition: the partition counts as its disk.
    Device("259:0", "pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1", "1953525168");
    Device("259:2", "pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1/nvme0n1p2", "2048");
    File("devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1/nvme0n1p2/partition", "2\n");
    File("devices/pci0000:00/0000:00:04.0/nvme/nvme0/model", "ACME Fast 1T                            \n");
    Link("devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1/device", "../../nvme0");
    Folder("class/nvme");
    Link("devices/pci0000:00/0000:00:04.0/nvme/nvme0/subsystem", "/class/nvme");
    // A USB stick and a SATA disk, both SCSI disks to the kernel.
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
    Device("8:16", usb + "/block/sdb", "60437492");
    File("devices/" + usb + "/vendor", "SanDisk \n");
    File("devices/" + usb + "/model", "Cruzer Blade    \n");
    Link("devices/" + usb + "/block/sdb/device", "../../../6:0:0:0");
    Folder("bus/scsi");
    Link("devices/" + usb + "/subsystem", "/bus/scsi");
    const std::string sata = "pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0";
    Device("8:0", sata + "/block/sda", "7814037168");
    File("devices/" + sata + "/vendor", "ATA     \n");
    File("devices/" + sata + "/model", "Spinner 4T      \n");
    Link("devices/" + sata + "/block/sda/device", "../../../2:0:0:0");
    Link("devices/" + sata + "/subsystem", "/bus/scsi");
    // A virtio disk: its vendor is a number, and it tells no model.
    Device("254:0", "pci0000:00/0000:00:05.0/virtio2/block/vda", "536870912");
    File("devices/pci0000:00/0000:00:05.0/virtio2/vendor", "0x1af4\n");
    Link("devices/pci0000:00/0000:00:05.0/virtio2/block/vda/device", "../../../virtio2");
    Folder("bus/virtio");
    Link("devices/pci0000:00/0000:00:05.0/virtio2/subsystem", "/bus/virtio");
    // A loop device has no device behind it; a device-mapper one tells only its size.
    Device("7:3", "virtual/block/loop3", "16384");
    Device("253:1", "virtual/block/dm-1", "not a number");

    const struct {
        uint32_t major, minor;
        const char* model;
        const char* bus;
        uint64_t size;
    } cases[] = {
        {259, 0, "ACME Fast 1T", "NVMe", 1953525168ull * 512},
        {259, 2, "ACME Fast 1T", "NVMe", 1953525168ull * 512},
        {8, 16, "SanDisk Cruzer Blade", "USB", 60437492ull * 512},
        {8, 0, "ATA Spinner 4T", "SATA", 7814037168ull * 512},
        {254, 0, "", "virtio", 536870912ull * 512},
        {7, 3, "", "loop", 16384ull * 512},
        {253, 1, "", "", 0},
        {8, 99, "", "", 0},  // no such device
    };
    for (const auto& c : cases) {
        const DriveIdentity drive = SysfsDriveIdentity(root_, c.major, c.minor);
        EXPECT_EQ(drive.model, c.model) << c.major << ":" << c.minor;
        EXPECT_EQ(drive.bus, c.bus) << c.major << ":" << c.minor;
        EXPECT_EQ(drive.sizeBytes, c.size) << c.major << ":" << c.minor;
    }
}

TEST(LinuxDriveIdentity, WhatIsNoDriveTellsNothing) {
    for (const char* target : {"/nonexistent/velmora", "/dev/null", "/proc/self/status"}) {
        const DriveIdentity drive = LinuxDriveIdentity(target);
        EXPECT_EQ(drive.model, "") << target;
        EXPECT_EQ(drive.bus, "") << target;
        EXPECT_EQ(drive.sizeBytes, 0u) << target;
    }
}

}  // namespace

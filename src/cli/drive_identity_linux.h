// What Linux tells of the drive that holds a test's target, from sysfs: for a block device
// the device itself (a partition's disk), for a file the device its file system lies on.
#pragma once

#include <cstdint>
#include <string>

#include "log/suite_report.h"

// The drive of block device major:minor under `sysDir` ("/sys" on a running system; a copy
// of such a tree in tests): the model from device/vendor and device/model, the bus from the
// subsystem its device belongs to (SCSI narrowed to USB or SATA by the path the disk hangs
// from), "loop" for a loop device, and the size from its size in 512-byte units. A
// partition is taken as its disk. Anything sysfs does not say stays empty.
DriveIdentity SysfsDriveIdentity(const std::string& sysDir, uint32_t major, uint32_t minor);

// The drive that holds `target`: the block device it is, or the one a file's file system
// lies on. Empty when that is no block device (a RAM file system, a network share) or the
// target cannot be examined.
DriveIdentity LinuxDriveIdentity(const std::string& target);

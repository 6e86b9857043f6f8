// Where a file's bytes really are, whatever name and file system lead to it. overlayfs
// reports its files under a device number of its own, though every read and write goes
// to a file in one of its layers; FUSE and its like pass writes on to files of the
// daemon's choosing. Comparing (st_dev, st_ino) alone lets either hide that two names
// are one file. Portable: the system is asked through SystemFiles.
#pragma once

#include <string>
#include <vector>

#include "cli/device_guard.h"
#include "cli/kernel_tables.h"

struct RealFiles {
    std::vector<FileIdentity> files;    // what may hold its bytes: the file itself first
    std::vector<DeviceNumber> devices;  // the file systems those are on
    // When it cannot be told which files hold its bytes: `why` says what stands in the
    // way ("of the overlay mounted on /m, ..."), and `anywhere` that they may be any file
    // at all, not only ones on `devices`.
    bool settled = true;
    bool anywhere = false;
    std::string why;
    // The first stacking mount its bytes pass through ("the overlay mounted on /m");
    // empty for a file of a file system with storage of its own.
    std::string through;
};

class RealFileFinder {
public:
    RealFileFinder(SystemFiles& files, const std::vector<Mount>& mounts) : files_(files), mounts_(mounts) {}

    // `name` is a name that may lead to `file` (it is checked), or empty.
    RealFiles Find(FileIdentity file, const std::string& name);

private:
    void Resolve(FileIdentity file, const std::string& name, int depth, RealFiles* real);
    void ResolveOverlay(const Mount& overlay, FileIdentity file, const std::string& name, int depth, RealFiles* real);
    const Mount* StackingMount(DeviceNumber device) const;

    SystemFiles& files_;
    const std::vector<Mount>& mounts_;
};

enum class SharedBytes : uint8_t {
    No,
    Yes,
    Unknown,  // one of them is not settled where the other's bytes may be
};

// Whether `a` and `b` may share bytes; for Unknown, *unsettled is the one whose real
// files could not be told.
SharedBytes CompareRealFiles(const RealFiles& a, const RealFiles& b, const RealFiles** unsettled);

// The layers overlayfs names in its mount options (upper first, then the lower ones and
// data-only ones), as absolute paths; false when they cannot all be read.
bool OverlayLayers(const std::string& options, std::vector<std::string>* layers);

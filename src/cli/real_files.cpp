#include "cli/real_files.h"

#include <algorithm>

namespace {

// Layers of overlays on overlays, followed no deeper than this.
constexpr int MaxStackDepth = 8;

// File systems that pass reads and writes on to files of a daemon's or a lower file
// system's choosing, which nothing here can look up: FUSE (but not fuseblk, whose
// daemon keeps a file system on a block device), and the stacking file systems that
// are not overlayfs.
bool PassesWritesOn(const std::string& type) {
    return type == "fuse" || type.starts_with("fuse.") || type == "ecryptfs" || type == "aufs" ||
           type == "shiftfs" || type == "unionfs";
}

bool Contains(const std::vector<DeviceNumber>& devices, DeviceNumber device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

void Add(RealFiles* real, FileIdentity file) {
    if (std::find(real->files.begin(), real->files.end(), file) == real->files.end()) real->files.push_back(file);
    if (!Contains(real->devices, file.device)) real->devices.push_back(file.device);
}

void Unsettle(RealFiles* real, const std::string& why, bool anywhere) {
    if (real->settled) real->why = why;
    real->settled = false;
    real->anywhere = real->anywhere || anywhere;
}

std::string MountName(const Mount& mount) {
    return (mount.type == "overlay" ? "the overlay" : "the " + mount.type + " file system") + " mounted on " +
           mount.point;
}

// "/a\:b:/c" -> "/a:b", "/c": a backslash keeps the next character from being a separator.
std::vector<std::string> SplitLowerDirs(const std::string& value) {
    std::vector<std::string> dirs(1);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            dirs.back().push_back(value[++i]);
        } else if (value[i] == ':') {
            dirs.emplace_back();
        } else {
            dirs.back().push_back(value[i]);
        }
    }
    std::erase_if(dirs, [](const std::string& dir) { return dir.empty(); });  // "::" marks data-only layers
    return dirs;
}

}  // namespace

bool OverlayLayers(const std::string& options, std::vector<std::string>* layers) {
    std::vector<std::string> upper;
    std::vector<std::string> lower;
    for (const std::string_view option : Split(options, ",", false)) {
        const size_t equals = option.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = option.substr(0, equals);
        const std::string value = Unescape(option.substr(equals + 1));
        if (key == "upperdir") {
            upper.push_back(value);
        } else if (key == "lowerdir") {
            for (std::string& dir : SplitLowerDirs(value)) lower.push_back(std::move(dir));
        } else if (key == "lowerdir+" || key == "datadir+") {
            lower.push_back(value);
        }
    }
    layers->assign(upper.begin(), upper.end());
    layers->insert(layers->end(), lower.begin(), lower.end());
    if (layers->empty()) return false;
    return std::all_of(layers->begin(), layers->end(), [](const std::string& layer) { return layer.starts_with('/'); });
}

RealFiles RealFileFinder::Find(FileIdentity file, const std::string& name) {
    RealFiles real;
    Resolve(file, name, 0, &real);
    return real;
}

const Mount* RealFileFinder::StackingMount(DeviceNumber device) const {
    for (const Mount& mount : mounts_) {
        if (mount.device == device && (mount.type == "overlay" || PassesWritesOn(mount.type))) return &mount;
    }
    return nullptr;
}

void RealFileFinder::Resolve(FileIdentity file, const std::string& name, int depth, RealFiles* real) {
    Add(real, file);
    const Mount* stacking = StackingMount(file.device);
    if (stacking == nullptr) return;
    if (real->through.empty()) real->through = MountName(*stacking);
    if (stacking->type != "overlay") {
        Unsettle(real, "of " + MountName(*stacking) + ", which passes writes on to files of its own choosing", true);
        return;
    }
    if (depth >= MaxStackDepth) {
        Unsettle(real, "of " + MountName(*stacking) + ", stacked on other overlays deeper than can be followed", true);
        return;
    }
    ResolveOverlay(*stacking, file, name, depth, real);
}

void RealFileFinder::ResolveOverlay(const Mount& overlay, FileIdentity file, const std::string& name, int depth,
                                    RealFiles* real) {
    std::vector<std::string> layers;
    if (!OverlayLayers(overlay.options, &layers)) {
        Unsettle(real, "of " + MountName(overlay) + ", whose layers " + MountInfoPath + " does not name", true);
        return;
    }
    bool layerStacked = false;
    for (const std::string& layer : layers) {
        FileIdentity layerRoot;
        if (!files_.FileAt(layer, &layerRoot)) {
            Unsettle(real, "of " + MountName(overlay) + ", whose layer " + layer + " cannot be examined", true);
            return;
        }
        layerStacked = layerStacked || StackingMount(layerRoot.device) != nullptr;
        if (!Contains(real->devices, layerRoot.device)) real->devices.push_back(layerRoot.device);
        // When the layers share a file system, overlayfs reports the inode number of the
        // real file (or of the lower file it was copied up from): that number on a
        // layer's file system is the file, whatever its name there.
        Add(real, {layerRoot.device, file.inode});
    }

    // By name: the same relative path in every layer. A name that no longer leads to
    // the file (renamed, deleted, or not seen from this mount namespace) tells nothing.
    FileIdentity named;
    const Mount* holding = nullptr;
    if (!name.empty() && files_.FileAt(name, &named) && named == file) {
        for (const Mount* mount : MountsHolding(mounts_, name)) {
            if (mount->device == file.device) holding = mount;
        }
    }
    if (holding == nullptr) {
        Unsettle(real, "of " + MountName(overlay) + " that no name leads to now", layerStacked);
        return;
    }
    std::string relative = name.substr(holding->point == "/" ? 0 : holding->point.size());
    if (holding->root != "/") relative = holding->root + relative;
    for (const std::string& layer : layers) {
        const std::string inLayer = (layer == "/" ? "" : layer) + relative;
        FileIdentity layerFile;
        if (files_.FileAt(inLayer, &layerFile)) Resolve(layerFile, inLayer, depth + 1, real);
    }
}

SharedBytes CompareRealFiles(const RealFiles& a, const RealFiles& b, const RealFiles** unsettled) {
    for (const FileIdentity& file : a.files) {
        if (std::find(b.files.begin(), b.files.end(), file) != b.files.end()) return SharedBytes::Yes;
    }
    const auto reaches = [](const RealFiles& open, const RealFiles& other) {
        if (open.settled) return false;
        if (open.anywhere) return true;
        return std::any_of(other.devices.begin(), other.devices.end(),
                           [&open](DeviceNumber device) { return Contains(open.devices, device); });
    };
    if (reaches(a, b)) {
        *unsettled = &a;
        return SharedBytes::Unknown;
    }
    if (reaches(b, a)) {
        *unsettled = &b;
        return SharedBytes::Unknown;
    }
    return SharedBytes::No;
}

#include "engine/storage_identity_win.h"

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "engine/device_control_win.h"
#include "engine/target_access_win.h"
#include "engine/target_path.h"
#include "win32/owned_handle_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr DWORD QueryShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Room for the descriptor's fields and its id strings; a longer answer is cut, and the
// strings are read only as far as it holds.
constexpr DWORD DescriptorBytes = 1024;
constexpr DWORD VolumeNameUnits = 64;

// Read access lets the disk's length be asked; a user who may not read the device still
// gets what needs none.
OwnedHandle OpenForQuestions(const std::wstring& device) {
    OwnedHandle handle(CreateFileW(device.c_str(), GENERIC_READ, QueryShareMode, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.valid()) handle.Reset(CreateFileW(device.c_str(), 0, QueryShareMode, nullptr, OPEN_EXISTING, 0, nullptr));
    return handle;
}

// The device of the volume that holds `file`: \\.\X: for a volume mounted at a letter's
// root, else the volume's own name (\\?\Volume{...} without its last backslash, which
// would name its root folder instead). Empty when the system does not say.
std::wstring VolumeDeviceOfFile(const wchar_t* file) {
    std::vector<wchar_t> root(32768, L'\0');
    if (!GetVolumePathNameW(file, root.data(), static_cast<DWORD>(root.size()))) return {};
    const std::wstring mount(root.data());
    if (mount.size() == 3 && mount[1] == L':' && mount[2] == L'\\') return L"\\\\.\\" + mount.substr(0, 2);
    wchar_t name[VolumeNameUnits] = {};
    if (!GetVolumeNameForVolumeMountPointW(mount.c_str(), name, VolumeNameUnits)) return {};
    std::wstring volume(name);
    if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    return volume;
}

// The disk a volume lies on when it lies on exactly one; -1 otherwise.
int32_t SingleDiskOf(HANDLE volume) {
    std::vector<uint32_t> disks;
    if (!ReadVolumeDiskExtents(volume, &disks) || disks.empty()) return -1;
    for (const uint32_t disk : disks) {
        if (disk != disks.front()) return -1;
    }
    return static_cast<int32_t>(disks.front());
}

void AskDescriptor(HANDLE device, StorageIdentity* identity) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) uint8_t descriptor[DescriptorBytes] = {};
    DWORD returned = 0;
    if (!ControlDeviceWithInput(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                                sizeof descriptor, &returned)) {
        return;
    }
    ReadStorageDescriptor(descriptor, returned < sizeof descriptor ? returned : sizeof descriptor, identity);
}

uint64_t AskDiskSize(HANDLE disk) {
    GET_LENGTH_INFORMATION length{};
    if (ControlDevice(disk, IOCTL_DISK_GET_LENGTH_INFO, &length, sizeof length) && length.Length.QuadPart > 0) {
        return static_cast<uint64_t>(length.Length.QuadPart);
    }
    // Asked without read access, the length is refused; the geometry needs none.
    DISK_GEOMETRY_EX geometry{};
    if (ControlDevice(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry, sizeof geometry) &&
        geometry.DiskSize.QuadPart > 0) {
        return static_cast<uint64_t>(geometry.DiskSize.QuadPart);
    }
    return 0;
}

StorageIdentity AskDevice(HANDLE device) {
    StorageIdentity identity;
    AskDescriptor(device, &identity);
    identity.sizeBytes = AskDiskSize(device);
    return identity;
}

// A volume is answered for its disk: the length of the volume itself would be only its
// partition's. Where the disk is not known the volume tells model and bus, not a size.
StorageIdentity AskVolume(const std::wstring& volumePath) {
    const OwnedHandle volume = OpenForQuestions(volumePath);
    if (!volume.valid()) return {};
    const int32_t disk = SingleDiskOf(volume.get());
    if (disk >= 0) {
        const OwnedHandle diskHandle = OpenForQuestions(L"\\\\.\\PHYSICALDRIVE" + std::to_wstring(disk));
        if (diskHandle.valid()) return AskDevice(diskHandle.get());
    }
    StorageIdentity identity;
    AskDescriptor(volume.get(), &identity);
    return identity;
}

}  // namespace

StorageIdentity QueryStorageIdentity(const wchar_t* target) {
    if (target == nullptr || target[0] == L'\0') return {};
    switch (ReadTargetPath(AsPortable(target)).kind) {
        case TargetKind::File: {
            const std::wstring volume = VolumeDeviceOfFile(target);
            return volume.empty() ? StorageIdentity{} : AskVolume(volume);
        }
        case TargetKind::Volume:
            return AskVolume(target);
        case TargetKind::PhysicalDisk:
        case TargetKind::OtherDevice: {
            const OwnedHandle device = OpenForQuestions(target);
            return device.valid() ? AskDevice(device.get()) : StorageIdentity{};
        }
    }
    return {};
}

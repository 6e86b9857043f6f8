/*
 * Supplies the Win32 side of the size, sector size and volume lock logic, whose decisions are
 * taken elsewhere through interfaces. QueryTargetSize and QuerySectorSize read the path's kind,
 * build an adapter around the open handle and let the portable search choose the order of
 * questions. LockDiskVolumes does the same for volumes and gathers the locked handles in the
 * caller's list. CloseStreams later closes those handles together with the stream handles, so the
 * list has to survive from one call to the other.
 */
#include "engine/target_access_win.h"

#include <winioctl.h>

#include <cstddef>
#include <memory>
#include <new>

#include "engine/device_control_win.h"
#include "engine/disk_extents.h"
#include "engine/size_query.h"
#include "engine/target_path.h"
#include "engine/volume_lock.h"
#include "win32/utf16_win.h"

namespace {

// Has to come straight after the call that failed, since another system call in between may
// replace the error code that FindTargetSize compares with ErrorNotReady.
SizeAnswer Failed() { return {false, 0, static_cast<uint32_t>(GetLastError())}; }
SizeAnswer Answer(int64_t bytes) { return {true, bytes, 0}; }

// Turns each SizeMethod into one system query. A failure that carries an error code can end the
// search as "not ready"; one returned as `{false, 0, 0}` just passes the turn to the next method.
class Win32SizeMethods final : public SizeMethods {
public:
    // `driveLetter` names the root the volume methods ask about.
    Win32SizeMethods(HANDLE handle, wchar_t driveLetter) : handle_(handle) { root_[0] = driveLetter; }

    SizeAnswer Ask(SizeMethod method) override {
        switch (method) {
            case SizeMethod::VolumeFreeSpaceEx: return FreeSpaceEx();
            case SizeMethod::VolumeFreeSpace: return FreeSpace();
            case SizeMethod::VolumeFilePointer: return FilePointerEnd();
            case SizeMethod::DiskLength: {
                GET_LENGTH_INFORMATION info{};
                if (!ControlDevice(handle_, IOCTL_DISK_GET_LENGTH_INFO, &info, sizeof info)) return Failed();
                return Answer(info.Length.QuadPart);
            }
            case SizeMethod::PartitionInfoEx: {
                PARTITION_INFORMATION_EX info{};
                if (!ControlDevice(handle_, IOCTL_DISK_GET_PARTITION_INFO_EX, &info, sizeof info)) return Failed();
                return Answer(info.PartitionLength.QuadPart);
            }
            case SizeMethod::PartitionInfo: {
                PARTITION_INFORMATION info{};
                if (!ControlDevice(handle_, IOCTL_DISK_GET_PARTITION_INFO, &info, sizeof info)) return Failed();
                return Answer(info.PartitionLength.QuadPart);
            }
            case SizeMethod::DriveGeometry: {
                DISK_GEOMETRY geometry{};
                if (!ControlDevice(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, sizeof geometry)) {
                    return Failed();
                }
                // Cylinders is 64 bits wide and comes first, which keeps the whole product in 64
                // bits: 1000 cylinders x 255 x 63 x 512 gives 8225280000, more than 32 bits hold.
                return Answer(geometry.Cylinders.QuadPart * geometry.TracksPerCylinder * geometry.SectorsPerTrack *
                              geometry.BytesPerSector);
            }
            case SizeMethod::FileSize: {
                DWORD high = 0;
                const DWORD low = GetFileSize(handle_, &high);
                // 0xFFFFFFFF is also a valid low half of a size, so only the error code tells a
                // failure from such a file.
                if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Failed();
                // The halves are joined in 64 bits: a file of 5 GiB has high 1 and low 1073741824,
                // together 5368709120.
                return Answer((static_cast<int64_t>(high) << 32) | low);
            }
        }
        return {false, 0, 0};
    }

private:
    SizeAnswer FreeSpaceEx() {
        using FreeSpaceExFn = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
        // The function is looked up at run time; if it is absent, the answer is a plain failure
        // and FreeSpace gets its turn. GetModuleHandleA adds no reference to the module, so there
        // is nothing to release.
        HMODULE kernel32 = GetModuleHandleA("kernel32");
        auto freeSpaceEx = kernel32 ? reinterpret_cast<FreeSpaceExFn>(reinterpret_cast<void*>(
                                          GetProcAddress(kernel32, "GetDiskFreeSpaceExW")))
                                    : nullptr;
        if (!freeSpaceEx) return {false, 0, 0};
        SetLastError(NO_ERROR);
        ULARGE_INTEGER total{};
        if (!freeSpaceEx(root_, nullptr, &total, nullptr)) return Failed();
        return Answer(static_cast<int64_t>(total.QuadPart));
    }

    SizeAnswer FreeSpace() {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!GetDiskFreeSpaceW(root_, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
            return Failed();
        }
        // The cast makes the product 64 bits wide from the first factor on: 8 sectors x 512 bytes
        // x 2000000 clusters is 8192000000.
        return Answer(static_cast<int64_t>(sectorsPerCluster) * bytesPerSector * totalClusters);
    }

    SizeAnswer FilePointerEnd() {
        if (SetFilePointer(handle_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            return Failed();
        }
        // Only the first call may stop the search as "not ready"; a failure here just
        // moves on to the next method.
        LONG high = 0;
        // Moving by 0 from the current position reads back the end reached above, now with its
        // high half. The handle's file pointer is left at the end.
        const DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return {false, 0, 0};
        return Answer((static_cast<int64_t>(high) << 32) | low);
    }

    HANDLE handle_;
    // The constructor replaces the `?` with the drive letter. Callers without a volume letter pass
    // `volumeForm` as false, so the root is not used for them.
    wchar_t root_[4] = {L'?', L':', L'\\', L'\0'};
};

// Answers each SectorMethod with a byte count, turning a failed call into 0 so that FindSectorSize
// moves on. The path is kept as a pointer, not copied, and must outlive the object.
class Win32SectorMethods final : public SectorMethods {
public:
    // `driveLetter` names the root asked about last, for a volume named by its letter.
    Win32SectorMethods(HANDLE handle, const wchar_t* path, wchar_t driveLetter) : handle_(handle), path_(path) {
        root_[0] = driveLetter;
    }

    uint32_t Ask(SectorMethod method) override {
        switch (method) {
            case SectorMethod::DriveGeometry: {
                DISK_GEOMETRY geometry{};
                return ControlDevice(handle_, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry, sizeof geometry)
                           ? geometry.BytesPerSector
                           : 0;
            }
            case SectorMethod::FreeSpaceOfPath: return BytesPerSector(path_);
            case SectorMethod::FreeSpaceOfDrive: return BytesPerSector(root_);
        }
        return 0;
    }

private:
    static uint32_t BytesPerSector(const wchar_t* root) {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        return GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)
                   ? bytesPerSector
                   : 0;
    }

    HANDLE handle_;
    const wchar_t* path_;
    wchar_t root_[4] = {L'?', L':', L'\\', L'\0'};
};

// Gives LockVolumesOfDisk its system calls. The object owns no handle: an opened volume is either
// closed through Close or passed on through KeepLocked to the list it refers to, which must
// outlive it.
class Win32VolumeCalls final : public VolumeCalls {
public:
    explicit Win32VolumeCalls(std::vector<HANDLE>& locked) : locked_(locked) {}

    uint32_t LogicalDrives() override { return GetLogicalDrives(); }

    bool IsRemote(char16_t letter) override {
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    }

    bool Open(char16_t letter, int32_t timeoutMs, VolumeHandle* volume) override {
        wchar_t path[] = L"\\\\.\\_:";
        // Index 4 is the underscore, after the four characters of the `\\.\` prefix; letter D
        // gives `\\.\D:`.
        path[4] = static_cast<wchar_t>(letter);
        HANDLE handle = OpenWithRetry(path, GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags, timeoutMs);
        *volume = handle;
        // On failure `*volume` holds INVALID_HANDLE_VALUE, so only the return value says whether
        // there is a handle to close.
        return handle != INVALID_HANDLE_VALUE;
    }

    bool IsMounted(VolumeHandle volume) override {
        // The control code returns no data; whether the call succeeds is itself the answer.
        return ControlDevice(volume, FSCTL_IS_VOLUME_MOUNTED, nullptr, 0);
    }

    bool DiskExtents(VolumeHandle volume, std::vector<uint32_t>* disks) override {
        return ReadVolumeDiskExtents(volume, disks);
    }

    // The lock belongs to this open handle and ends when it is closed, which is why a locked
    // volume goes to KeepLocked instead of Close.
    bool Lock(VolumeHandle volume) override { return ControlDevice(volume, FSCTL_LOCK_VOLUME, nullptr, 0); }
    void Dismount(VolumeHandle volume) override { ControlDevice(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0); }
    void Close(VolumeHandle volume) override { CloseHandle(volume); }
    // From here on the handle belongs to the caller's list, and CloseStreams closes it. Closing it
    // here as well would drop the lock and leave a stale handle in the list.
    void KeepLocked(VolumeHandle volume) override { locked_.push_back(volume); }

private:
    std::vector<HANDLE>& locked_;
};

}  // namespace

int64_t QueryTargetSize(HANDLE handle, const wchar_t* path) {
    // Lets the driver refresh what it knows of the disk first; the answer does not matter.
    ControlDevice(handle, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0);
    const TargetPathInfo info = ReadTargetPath(AsPortable(path));
    // Only a volume named by its letter is measured by its file system. A file reached
    // through the device namespace ("\\?\C:\dir\x.bin") has a colon in the same place,
    // but must be measured as the file: the whole volume's size would send a write test far
    // past the file's end, growing it until the volume is full.
    const bool volumeNamedByLetter = info.kind == TargetKind::Volume && info.volumeLetter != 0;
    Win32SizeMethods methods(handle, static_cast<wchar_t>(info.volumeLetter));
    return FindTargetSize(methods, volumeNamedByLetter);
}

uint32_t QuerySectorSize(HANDLE handle, const wchar_t* path) {
    const TargetPathInfo info = ReadTargetPath(AsPortable(path));
    // The same test as for the size: the drive root can only be asked about when the path is a
    // volume with a letter. Other targets end with the default sector size if geometry and path
    // give nothing.
    const bool namedByLetter = info.kind == TargetKind::Volume && info.volumeLetter != 0;
    Win32SectorMethods methods(handle, path, static_cast<wchar_t>(info.volumeLetter));
    return FindSectorSize(methods, namedByLetter);
}

// The reply is read as plain bytes; these are the places the reader takes them from.
static_assert(offsetof(VOLUME_DISK_EXTENTS, NumberOfDiskExtents) == 0);
static_assert(sizeof(VOLUME_DISK_EXTENTS::NumberOfDiskExtents) == sizeof(uint32_t));
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) == DiskExtentsHeaderBytes);
static_assert(sizeof(DISK_EXTENT) == DiskExtentBytes);
static_assert(offsetof(DISK_EXTENT, DiskNumber) == 0);
static_assert(sizeof(DISK_EXTENT::DiskNumber) == sizeof(uint32_t));
static_assert(offsetof(DISK_EXTENT, StartingOffset) == DiskExtentStartOffset);
static_assert(offsetof(DISK_EXTENT, ExtentLength) == DiskExtentLengthOffset);

// Asks twice: the first call, into a small fixed buffer, tells how long the reply is, and the
// second reads it into a record of that length. False covers a refused call, an empty reply, lack
// of memory and a reply that ParseDiskExtents rejects.
bool ReadVolumeDiskExtents(HANDLE volume, std::vector<uint32_t>* diskNumbers) {
    // Room for one extent: a volume spread over several fails with ERROR_MORE_DATA and is
    // left alone.
    alignas(VOLUME_DISK_EXTENTS) uint8_t first[DiskExtentsHeaderBytes + DiskExtentBytes] = {};
    DWORD returned = 0;
    if (!ControlDevice(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, first, sizeof first, &returned) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    if (returned == 0) return false;
    // The non-throwing form turns a lack of memory into a null pointer, and so into false, instead
    // of an exception.
    const std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[returned]);
    if (!record) return false;
    // The order matters: the second call rewrites `returned`, and ParseDiskExtents must get that
    // new length. The `&&` also keeps a failed reply from being parsed.
    return ControlDevice(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, record.get(), returned, &returned) &&
           ParseDiskExtents(record.get(), returned, diskNumbers);
}

// Appends to `lockedVolumes` and leaves handles already in it alone. The volumes stay locked after
// the return, until the list is closed.
void LockDiskVolumes(int32_t disk, std::vector<HANDLE>& lockedVolumes) {
    Win32VolumeCalls calls(lockedVolumes);
    LockVolumesOfDisk(calls, disk);
}

void CloseStreams(IoSlot* slots, uint32_t streamCount, std::vector<HANDLE>& lockedVolumes, uint32_t depth) {
    // Closing a volume's handle releases its lock. Each entry is removed once closed, so a second
    // call finds the list empty.
    while (!lockedVolumes.empty()) {
        CloseHandle(lockedVolumes.back());
        lockedVolumes.pop_back();
    }
    // A depth of 0 counts as one lane, so that the slot index still advances from stream to
    // stream.
    const uint32_t lanes = depth == 0 ? 1 : depth;
    // Counts down without the unsigned index passing below 0: three streams are visited as 2, 1,
    // 0, and a count of 0 visits none.
    for (uint32_t i = streamCount; i-- > 0;) {
        // Only the first lane's handle is closed, as the lanes of a stream share it. With depth 4,
        // stream 2 owns slots 8 to 11 and is closed through slot 8.
        IoSlot& slot = slots[i * lanes];
        if (slot.handle != INVALID_HANDLE_VALUE && slot.handle != nullptr) CloseHandle(slot.handle);
        // Resets the handle in all lanes, so no slot keeps a closed one and a repeated call closes
        // nothing twice.
        for (uint32_t k = 0; k < lanes; ++k) slots[i * lanes + k].handle = INVALID_HANDLE_VALUE;
    }
}

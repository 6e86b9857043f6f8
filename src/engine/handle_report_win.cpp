/*
 * Puts a fixed set of queries to an open handle and hands the answers, with the path, to
 * JudgeTarget. The queries are independent: one that fails leaves its "answered" flag false and
 * the rest still run. Callers either bring their own handle or have the path opened just for the
 * judgement.
 */
#include "engine/handle_report_win.h"

#include <winioctl.h>

#include <cstddef>

#include "engine/device_control_win.h"
#include "engine/disk_extents.h"
#include "engine/target_access_win.h"
#include "win32/owned_handle_win.h"
#include "win32/utf16_win.h"

namespace {

constexpr int32_t JudgeOpenTimeoutMs = 1000;

HandleFileType FileTypeOf(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: return HandleFileType::Disk;
        case FILE_TYPE_CHAR: return HandleFileType::Character;
        case FILE_TYPE_PIPE: return HandleFileType::Pipe;
        // A failed GetFileType also lands here, and ReportsFile accepts no type but Disk.
        default: return HandleFileType::Unknown;
    }
}

void ReadName(HANDLE handle, HandleReport* report) {
    alignas(FILE_NAME_INFO) uint8_t buffer[offsetof(FILE_NAME_INFO, FileName) + MAX_PATH * sizeof(WCHAR)] = {};
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    const DWORD room = sizeof buffer - offsetof(FILE_NAME_INFO, FileName);
    // A name too long for the buffer still names something below the root: its start will do.
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer) && GetLastError() != ERROR_MORE_DATA) {
        return;
    }
    // The length is in bytes and may exceed what was stored, so it is cut to the buffer: a
    // 300-character name reporting 600 bytes is read as 520, or 260 characters. The name is
    // assigned by length because it need not end in a null.
    const DWORD bytes = info->FileNameLength < room ? info->FileNameLength : room;
    report->nameAnswered = true;
    report->nameOnVolume.assign(AsPortable(info->FileName), bytes / sizeof(WCHAR));
}

}  // namespace

HandleReport ReadHandleReport(HANDLE handle) {
    HandleReport report{};
    report.opened = true;
    report.fileType = FileTypeOf(handle);

    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        report.standardInfoAnswered = true;
        report.isDirectory = standard.Directory != FALSE;
    }
    ReadName(handle, &report);

    STORAGE_DEVICE_NUMBER number{};
    if (ControlDevice(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number, sizeof number)) {
        report.deviceNumberAnswered = true;
        report.deviceType = number.DeviceType;
        report.deviceNumber = number.DeviceNumber;
        report.partitionNumber = number.PartitionNumber;
    }

    // Room for one extent; a volume spread over more answers ERROR_MORE_DATA, as a volume.
    alignas(VOLUME_DISK_EXTENTS) uint8_t extents[DiskExtentsHeaderBytes + DiskExtentBytes] = {};
    // Only whether the volume answered matters; the extents themselves are not read. GetLastError
    // must directly follow the call, whose error ControlDevice keeps across closing its event.
    report.extentsAnswered = ControlDevice(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, extents, sizeof extents) ||
                             GetLastError() == ERROR_MORE_DATA;
    return report;
}

JudgedTarget JudgeOpenTarget(HANDLE handle, const wchar_t* path) {
    return JudgeTarget(AsPortable(path), ReadHandleReport(handle));
}

JudgedTarget JudgeTargetByOpening(const wchar_t* path) {
    const OwnedHandle handle(OpenWithRetry(path, GENERIC_READ, TargetShareMode, OPEN_EXISTING, 0, JudgeOpenTimeoutMs));
    // An empty report has `opened` false, which makes JudgeTarget return the path's own reading.
    if (!handle.valid()) return JudgeTarget(AsPortable(path), HandleReport{});
    return JudgeOpenTarget(handle.get(), path);
}

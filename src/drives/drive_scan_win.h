// The drive scan on Win32: the system it probes and the thread it runs on. It knows
// nothing of the window; its caller says what to do with the list it returns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drives/drive_scan.h"

// One scan on its own thread: what it looks for, what it found, and whom it tells.
// Until `done` is called the scan thread is the only user of the job.
struct DriveScanJob {
    std::u16string commandLineDrive;
    std::u16string commandLineFile;
    std::vector<ScannedDrive> found;
    int32_t commandLineFileEntry = -1;  // index in `found` of the entry the file's own probe added
    void (*done)(void* context) = nullptr;  // called on the scan thread, last
    void* context = nullptr;
};

// Empties `job`'s results and starts its scan on a new thread; nullptr when the thread
// cannot be made (then `done` is never called).
HANDLE StartDriveScanThread(DriveScanJob& job);

// The scan's view of the system: CreateFileW, QueryTargetSize, GetVolumeInformationW,
// GetDriveTypeW, GetLogicalDrives, GetTickCount and Sleep.
class Win32DriveScanSystem : public DriveScanSystem {
public:
    Win32DriveScanSystem() = default;
    ~Win32DriveScanSystem() override { CloseTarget(); }
    Win32DriveScanSystem(const Win32DriveScanSystem&) = delete;
    Win32DriveScanSystem& operator=(const Win32DriveScanSystem&) = delete;

    ProbeOpenResult OpenForReading(const std::u16string& path) override;
    int64_t OpenTargetSize(const std::u16string& path) override;
    void CloseTarget() override;
    bool VolumeLabel(const std::u16string& path, std::u16string& label) override;
    bool IsRemoteDrive(char16_t letter) override;
    uint32_t LogicalDriveMask() override { return GetLogicalDrives(); }
    uint32_t TickCount() override { return GetTickCount(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

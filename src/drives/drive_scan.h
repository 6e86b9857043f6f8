// Finding the targets that can be tested: which paths are probed, in what order, how
// long a busy target is retried, and what an entry of the list holds. The system is
// reached only through DriveScanSystem, so the rules run against substitutes too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One target found: the path exactly as it was opened, its volume label (empty when
// none could be read) and its size in bytes (0 when unknown).
struct ScannedDrive {
    std::u16string path;
    std::u16string label;
    int64_t sizeBytes;
};

enum class ProbeOpenResult {
    Opened,
    Missing,  // file or path not found, or an invalid name: retrying cannot help
    Failed,   // access denied, sharing violation, not ready, ...: may pass
};

// Longest wait for a busy local target, in each of the two open attempts.
inline constexpr uint32_t ProbeTimeoutMs = 1000;
inline constexpr uint32_t HighestPhysicalDisk = 255;

class DriveScanSystem {
public:
    virtual ~DriveScanSystem() = default;
    // Opens `path` for unbuffered reading and keeps it open until CloseTarget.
    virtual ProbeOpenResult OpenForReading(const std::u16string& path) = 0;
    // Size of the open target; 0 when it cannot be determined.
    virtual int64_t OpenTargetSize(const std::u16string& path) = 0;
    virtual void CloseTarget() = 0;
    // One query of the volume label of `path`; false when it fails.
    virtual bool VolumeLabel(const std::u16string& path, std::u16string& label) = 0;
    // True when the drive root "<letter>:\" is a network drive.
    virtual bool IsRemoteDrive(char16_t letter) = 0;
    // Bit 0 = A: ... bit 25 = Z:.
    virtual uint32_t LogicalDriveMask() = 0;
    // A 32-bit millisecond clock, compared by signed difference.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// The volume label of `path`, tried without and then with a trailing backslash. The
// result is that of the last query; `label` is empty unless a query succeeded.
bool LookupVolumeLabel(DriveScanSystem& system, std::u16string_view path, std::u16string& label);

// Probes one path and appends an entry to `list` when it opens; true when it did. A path
// already listed (as given, or as it would be opened) is not probed again.
bool ProbeDrive(DriveScanSystem& system, std::vector<ScannedDrive>& list, std::u16string_view path);

// The whole scan: the command-line drive when given; if that gave nothing, every drive
// letter and physical disks 0 to 255; then the command-line file when given. Returns the
// index of the entry the command-line file's own probe added, or -1 when it added none
// (no file given, it did not open, or its path was listed already).
int32_t ScanDrives(DriveScanSystem& system, std::vector<ScannedDrive>& list, std::u16string_view commandLineDrive,
                   std::u16string_view commandLineFile);

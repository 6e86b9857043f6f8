// The order in which a target's size and sector size are asked for, and which answers
// end the search. Portable: each method is asked through an interface.
#pragma once

#include <cstdint>

inline constexpr uint32_t ErrorNotReady = 21;

enum class SizeMethod : uint8_t {
    VolumeFreeSpaceEx,  // total bytes of the volume's file system (volume paths only)
    VolumeFreeSpace,    // clusters x sectors per cluster x bytes per sector (volume paths only)
    VolumeFilePointer,  // the end position of the volume handle (volume paths only)
    DiskLength,
    PartitionInfoEx,
    PartitionInfo,
    DriveGeometry,
    FileSize,
};

struct SizeAnswer {
    bool succeeded;
    int64_t bytes;   // when succeeded
    uint32_t error;  // when not; ErrorNotReady stops the search
};

class SizeMethods {
public:
    virtual SizeAnswer Ask(SizeMethod method) = 0;

protected:
    ~SizeMethods() = default;
};

// The first non-zero size in the order above (the three volume methods only when
// `volumeForm`); 0 as soon as a method reports that the device is not ready. The file
// size comes last and is taken even when it is 0.
int64_t FindTargetSize(SizeMethods& methods, bool volumeForm);

enum class SectorMethod : uint8_t {
    DriveGeometry,       // the target handle's geometry
    FreeSpaceOfPath,     // the path as given
    FreeSpaceOfDrive,    // "C:" cut from a volume path (volume paths only)
};

class SectorMethods {
public:
    // Bytes per sector, or 0 when the method gives no answer.
    virtual uint32_t Ask(SectorMethod method) = 0;

protected:
    ~SectorMethods() = default;
};

inline constexpr uint32_t DefaultSectorSize = 512;

// The first method that reports a sector size; 512 when none does. A method that
// "succeeds" with 0 bytes per sector reports nothing: the size divides offsets.
uint32_t FindSectorSize(SectorMethods& methods, bool volumeForm);

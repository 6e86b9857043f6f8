/*
 * Walks fixed lists of methods through the two interfaces and stops at the first usable answer.
 * The volume list goes ahead of the device list, so a volume path falls through to the device
 * methods when its file system gives nothing.
 */
#include "engine/size_query.h"

#include <initializer_list>

int64_t FindTargetSize(SizeMethods& methods, bool volumeForm) {
    static const SizeMethod volumeMethods[] = {SizeMethod::VolumeFreeSpaceEx, SizeMethod::VolumeFreeSpace,
                                               SizeMethod::VolumeFilePointer};
    static const SizeMethod deviceMethods[] = {SizeMethod::DiskLength, SizeMethod::PartitionInfoEx,
                                               SizeMethod::PartitionInfo, SizeMethod::DriveGeometry};
    // True ends the search with the result in `*size`; false moves on. A DiskLength that succeeds
    // with 0 bytes returns false, so PartitionInfoEx is asked next.
    auto decided = [&](SizeMethod method, int64_t* size) {
        const SizeAnswer answer = methods.Ask(method);
        if (answer.succeeded && answer.bytes != 0) {
            *size = answer.bytes;
            return true;
        }
        if (!answer.succeeded && answer.error == ErrorNotReady) {
            *size = 0;  // a drive without a medium: nothing further will answer either
            return true;
        }
        return false;
    };
    int64_t size = 0;
    if (volumeForm) {
        for (SizeMethod method : volumeMethods) {
            if (decided(method, &size)) return size;
        }
    }
    for (SizeMethod method : deviceMethods) {
        if (decided(method, &size)) return size;
    }
    // Asked outside `decided`, so an empty file and a failed query both come back as 0.
    const SizeAnswer file = methods.Ask(SizeMethod::FileSize);
    return file.succeeded ? file.bytes : 0;
}

uint32_t FindSectorSize(SectorMethods& methods, bool volumeForm) {
    for (SectorMethod method : {SectorMethod::DriveGeometry, SectorMethod::FreeSpaceOfPath}) {
        // A method's 0 converts to false, so the loop goes on to the next one.
        if (const uint32_t bytes = methods.Ask(method)) return bytes;
    }
    if (volumeForm) {
        if (const uint32_t bytes = methods.Ask(SectorMethod::FreeSpaceOfDrive)) return bytes;
    }
    return DefaultSectorSize;
}

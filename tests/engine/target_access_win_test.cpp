#include "engine/target_access_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "shared/temp_file_win.h"
#include "state/app_state_win.h"

namespace {

TEST(OpenWithRetry, MissingFileGivesUpAtOnce) {
    FilledTempFile file(0, {});
    const std::wstring missing = file.path() + L".missing";
    // With a 60 s time-out a retry would sleep 600 ms first; one attempt returns long before.
    const DWORD started = GetTickCount();
    HANDLE handle = OpenWithRetry(missing.c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags,
                                  60000);
    const DWORD elapsed = GetTickCount() - started;
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_LT(elapsed, 600u);

    const std::wstring missingFolder = file.path() + L".missing\\target.bin";
    handle = OpenWithRetry(missingFolder.c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags,
                           60000);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(OpenWithRetry, FileHeldWithoutSharingIsTriedUntilTheTimeout) {
    FilledTempFile file(4096, {1});
    HANDLE holder = CreateFileW(file.path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const DWORD started = GetTickCount();
    HANDLE handle = OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING,
                                  TargetOpenFlags, 300);
    const DWORD elapsed = GetTickCount() - started;
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_GE(elapsed, 290u);  // the limit is never reached early; a few ms of tick granularity allowed
    CloseHandle(holder);

    handle = OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags, 300);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
}

TEST(QueryTargetSize, OfAFileIsItsSize) {
    for (int64_t size : {int64_t{0}, int64_t{1}, int64_t{1000003}, int64_t{5} * 1024 * 1024 + 300}) {
        FilledTempFile file(size, {7});
        HANDLE handle = OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING,
                                      TargetOpenFlags | FILE_FLAG_OVERLAPPED, 1000);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(QueryTargetSize(handle, file.path().c_str()), size);
        const uint32_t sector = QuerySectorSize(handle, file.path().c_str());
        EXPECT_GT(sector, 0u);
        EXPECT_EQ(sector & (sector - 1), 0u) << sector;
        CloseHandle(handle);
    }
}

// "\\?\C:\...\x.bin" has a colon where "\\.\C:" has one, but is a file: measured as the
// volume, a write test would run far past the file's end and fill the volume.
TEST(QueryTargetSize, OfAFileReachedThroughTheDeviceNamespaceIsTheFilesSize) {
    FilledTempFile file(1000003, {7});
    for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\"}) {
        const std::wstring path = prefix + file.path();
        HANDLE handle = OpenWithRetry(path.c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING,
                                      TargetOpenFlags | FILE_FLAG_OVERLAPPED, 1000);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << prefix;
        EXPECT_EQ(QueryTargetSize(handle, path.c_str()), 1000003) << prefix;
        CloseHandle(handle);
    }
}

TEST(QueryTargetSize, OfAVolumePathIsItsFileSystemTotal) {
    ULARGE_INTEGER total{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, &total, nullptr));
    // The worker's own handle is opened for overlapped I/O; the size must not depend on it.
    for (DWORD extra : {DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED}}) {
        HANDLE handle = OpenWithRetry(L"\\\\.\\C:", GENERIC_READ, TargetShareMode, OPEN_EXISTING,
                                      TargetOpenFlags | extra, 0);
        if (handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no access to the volume C: here";
        EXPECT_EQ(QueryTargetSize(handle, L"\\\\.\\C:"), static_cast<int64_t>(total.QuadPart)) << extra;
        EXPECT_GT(QuerySectorSize(handle, L"\\\\.\\C:"), 0u);
        CloseHandle(handle);
    }
}

TEST(CloseStreams, ClosesEverythingAndASecondCallDoesNothing) {
    FilledTempFile file(4096, {1});
    const uint32_t savedCount = appState.streamCount;
    appState.streamCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        appState.slots[i].handle = OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING,
                                                 TargetOpenFlags, 0);
        ASSERT_NE(appState.slots[i].handle, INVALID_HANDLE_VALUE);
    }
    appState.lockedVolumes.push_back(
        OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags, 0));
    HANDLE streamZero = appState.slots[0].handle;

    CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes);
    EXPECT_TRUE(appState.lockedVolumes.empty());
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(streamZero, &flags));  // really closed

    CloseStreams(appState.slots, appState.streamCount, appState.lockedVolumes);
    EXPECT_TRUE(appState.lockedVolumes.empty());
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(appState.slots[i].handle, INVALID_HANDLE_VALUE);
    appState.streamCount = savedCount;
}

// Which volumes a disk's write test locks is decided over substituted calls elsewhere;
// here the real two-call read of the extent record, which Wine answers for its volumes
// with a record of no extents, and refuses for a plain file.
TEST(ReadVolumeDiskExtents, ReadsTheRecordTheSystemGives) {
    HANDLE volume = OpenWithRetry(L"\\\\.\\C:", GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags, 0);
    if (volume == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no access to the volume C: here";
    std::vector<uint32_t> disks{42};
    EXPECT_TRUE(ReadVolumeDiskExtents(volume, &disks));
    EXPECT_EQ(disks.front(), 42u);  // what was there is kept; the volume's disks are added
    CloseHandle(volume);

    FilledTempFile file(4096, {1});
    HANDLE plain = OpenWithRetry(file.path().c_str(), GENERIC_READ, TargetShareMode, OPEN_EXISTING, TargetOpenFlags, 0);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    disks = {};
    EXPECT_FALSE(ReadVolumeDiskExtents(plain, &disks));
    EXPECT_TRUE(disks.empty());
    CloseHandle(plain);
}

}  // namespace

// What real handles answer under Wine, and how the targets opened from them are judged.
#include "engine/handle_report_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "engine/target_access_win.h"
#include "shared/temp_file_win.h"

namespace {

TEST(HandleReport, APlainFileReportsAFileHoweverItIsOpened) {
    FilledTempFile file(4096, {1});
    EXPECT_EQ(JudgeTargetByOpening(file.path().c_str()).path.kind, TargetKind::File);
    // As the worker opens a write target: overlapped, unbuffered, for writing.
    HANDLE handle = CreateFileW(file.path().c_str(), GENERIC_READ | GENERIC_WRITE, TargetShareMode, nullptr,
                                OPEN_EXISTING, TargetOpenFlags | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const HandleReport report = ReadHandleReport(handle);
    EXPECT_TRUE(ReportsFile(report));
    EXPECT_EQ(JudgeOpenTarget(handle, file.path().c_str()).path.kind, TargetKind::File);
    CloseHandle(handle);
}

TEST(HandleReport, WinesVolumeAndDiskReportWhatTheyAre) {
    const JudgedTarget volume = JudgeTargetByOpening(L"\\\\.\\C:");
    EXPECT_EQ(volume.path.kind, TargetKind::Volume);
    EXPECT_EQ(volume.path.volumeLetter, u'C');
    EXPECT_TRUE(volume.volume.known);

    const JudgedTarget disk = JudgeTargetByOpening(L"\\\\.\\PHYSICALDRIVE0");
    EXPECT_EQ(disk.path.kind, TargetKind::PhysicalDisk);
    EXPECT_EQ(disk.path.diskNumber, 0);

    HANDLE handle = CreateFileW(L"\\\\.\\PHYSICALDRIVE0", GENERIC_READ, TargetShareMode, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReportsFile(ReadHandleReport(handle)));
    // Named like a file, what this handle reached is still the disk.
    EXPECT_EQ(JudgeOpenTarget(handle, L"C:\\t.bin").path.kind, TargetKind::PhysicalDisk);
    CloseHandle(handle);
}

}  // namespace

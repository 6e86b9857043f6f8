#include "engine/windows_disk_guard_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/handle_report_win.h"

namespace {

wchar_t WindowsDriveLetter() {
    wchar_t directory[MAX_PATH] = {};
    GetWindowsDirectoryW(directory, MAX_PATH);
    const wchar_t letter = directory[0];
    return letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
}

// As the window asks before a write test: judged by what the path opens as.
bool Refuses(const wchar_t* target) { return WindowsDiskGuardRefuses(JudgeTargetByOpening(target)); }

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text; ++text) narrow += static_cast<char>(*text);
    return narrow;
}

TEST(WindowsDiskGuard, RefusesTheWindowsVolumeAndItsDisk) {
    // Wine's Windows drive is C:, a volume that names no disk: every disk is in doubt.
    ASSERT_EQ(WindowsDriveLetter(), L'C');
    for (const wchar_t* target : {L"\\\\.\\C:", L"\\\\.\\c:", L"\\\\?\\C:", L"\\\\.\\PHYSICALDRIVE0",
                                  L"\\\\.\\PHYSICALDRIVE1", L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1"}) {
        EXPECT_TRUE(Refuses(target)) << Narrow(target);
    }
}

TEST(WindowsDiskGuard, LeavesOtherVolumesAndFilesAlone) {
    ASSERT_EQ(WindowsDriveLetter(), L'C');
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameW(folder, L"vdg", 0, file), 0u);
    EXPECT_FALSE(Refuses(file));
    DeleteFileW(file);
    // Z: is Wine's view of the Unix root; D: is not the Windows drive whether or not it exists.
    EXPECT_FALSE(Refuses(L"\\\\.\\Z:"));
    EXPECT_FALSE(Refuses(L"\\\\.\\D:"));
}

}  // namespace

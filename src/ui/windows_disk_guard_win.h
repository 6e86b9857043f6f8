// The refusal of write tests on the disk that holds Windows.
#pragma once

// True when a write test on `targetPath` could reach the volume of the Windows directory
// or of the system directory, or when that cannot be ruled out.
bool WindowsDiskGuardRefuses(const wchar_t* targetPath);

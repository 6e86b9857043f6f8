// The refusal of write tests on the disk that holds Windows.
#pragma once

#include "engine/opened_target.h"

// True when a write test on `target` could reach the volume of the Windows directory or
// of the system directory, or when that cannot be ruled out.
bool WindowsDiskGuardRefuses(const JudgedTarget& target);

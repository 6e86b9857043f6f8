// What the window says when a test's target cannot be tested. Portable.
#pragma once

#include <cstdint>
#include <string>

// "Cannot open "<path>": <system text>" for a system error code, with the system's text
// cut of its trailing line break (the code in decimal when the system has no text), or
// the program's own reason for a target too small to test (as a whole, or at random from
// its start position) or not the one a write test was agreed for.
std::u16string TargetFailureText(const char16_t* targetPath, uint32_t reason, const char16_t* systemText);

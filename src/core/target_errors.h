// The program's own reasons why a test target cannot be tested, beside the system's error
// codes. Bit 29 marks an error code of the program's own: no system code has it. Portable.
#pragma once

#include <cstdint>

// The target opened but holds less than one 512-byte unit, so no pass could move
// anything.
inline constexpr uint32_t TargetTooSmallError = 0x20000001;

// The target opened for writing is not what the write test was agreed for: a name judged
// a file that leads to a volume or disk, or a device that changed since it was confirmed.
inline constexpr uint32_t TargetNotAsAgreedError = 0x20000002;

// A random access test found not one whole block between its start position and the
// target's end.
inline constexpr uint32_t TargetRangeTooSmallError = 0x20000003;

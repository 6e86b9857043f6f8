// The words a test's start line in the result log gives its block size and its type.
#pragma once

#include <cstdint>
#include <string>

// "Auto" for 0 (the tuner chooses), else the size in whole kilobytes with "KB" ("64KB").
std::u16string BlockSizeLogText(uint32_t blockSize);

// "random", "burst" or "sequential" (random and burst exclude each other).
const char16_t* TestTypeLogText(bool burst, bool random);

// The text of one line of the window's drive box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "<path without \\.\> <label>(<size>)", the size scaled by `unitBase` in bytes:
// "C: System(465.8 GB)", "PHYSICALDRIVE0 (465.8 GB)". At most 255 characters.
std::u16string DriveItemText(std::u16string_view path, std::u16string_view label, int64_t sizeBytes,
                             uint32_t unitBase);

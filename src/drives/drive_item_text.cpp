/*
 * Joins path, label and scaled size into one line of text, cutting its end when it grows past 255
 * characters.
 */
#include "drives/drive_item_text.h"

#include "core/format_scaled.h"
#include "drives/drive_paths.h"

std::u16string DriveItemText(std::u16string_view path, std::u16string_view label, int64_t sizeBytes,
                             uint32_t unitBase) {
    char16_t size[256];
    FormatScaled(sizeBytes, unitBase, size, 256, u"B");
    // The device prefix is four characters long.
    std::u16string text(HasDevicePrefix(path) ? path.substr(4) : path);
    text += u' ';
    text += label;
    text += u'(';
    text += size;
    text += u')';
    if (text.size() > 255) text.resize(255);
    return text;
}

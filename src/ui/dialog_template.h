// What a dialog's extended template (DLGTEMPLATEEX) says about its font and the place of
// each control, read from the resource's bytes: the window lays its controls out again
// from it when its DPI changes. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DialogTemplateItem {
    int32_t x, y, cx, cy;  // dialog units
    uint32_t id;
};

struct DialogTemplateLayout {
    bool hasFont;  // DS_SETFONT: the template names a font
    int32_t points;
    int32_t weight;
    bool italic;
    uint8_t charset;
    std::u16string face;
    int32_t cx, cy;  // the client area, in dialog units
    std::vector<DialogTemplateItem> items;  // in the template's order, which is the controls' creation order
};

// False for bytes that are not a whole extended template (a plain DLGTEMPLATE included).
bool ReadDialogTemplate(const void* bytes, size_t size, DialogTemplateLayout& layout);

// Which line of the drive box is selected once a drive scan has filled it.
// Portable: the box's item texts are passed in, as DriveItemText made them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The drive box's own search: the first item that begins with `text` when ASCII letter
// case is ignored, searching from item 1 to the end and then item 0 last; -1 when none
// does, and for an empty `text`.
int32_t FindItemByPrefix(const std::vector<std::u16string>& items, std::u16string_view text);

// The first item, in the same order, whose target name is `name`: the item begins with
// it (ASCII letter case ignored) and the name ends there, at the blank before the label
// or at the item's end. One trailing backslash on either side and a leading "\\.\" on
// `name` are ignored, as the drive scan makes items from the forms it opened. -1 when
// none is.
int32_t FindItemByName(const std::vector<std::u16string>& items, std::u16string_view name);

struct DriveChoice {
    int32_t item;                   // -1 only for an empty box
    bool commandLineTargetMissing;  // the command line named a target no item names
};

// The command-line drive when given, matched by its whole name; else, when a command-line
// file was given, the item its own probe added (`commandLineFileItem`, -1 when the probe
// added none). Otherwise (and when that finds nothing) the default: the first physical
// disk, else the C: drive, else the first item.
DriveChoice ChooseDrive(const std::vector<std::u16string>& items, std::u16string_view commandLineDrive,
                        bool commandLineFileGiven, int32_t commandLineFileItem);

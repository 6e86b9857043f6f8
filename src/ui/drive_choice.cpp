#include "ui/drive_choice.h"

#include "drives/drive_paths.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool BeginsWith(std::u16string_view item, std::u16string_view text) {
    if (item.size() < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (FoldAscii(item[i]) != FoldAscii(text[i])) return false;
    }
    return true;
}

// The item's target name ends where the item ends or at the blank DriveItemText puts
// before the label, maybe after one backslash the opened form kept.
bool NameEndsAt(std::u16string_view item, size_t position) {
    if (position < item.size() && item[position] == u'\\') ++position;
    return position == item.size() || item[position] == u' ';
}

// The drive box's order of search: item 1 to the end, then item 0.
template <typename Matches>
int32_t FindInBoxOrder(const std::vector<std::u16string>& items, Matches matches) {
    const size_t count = items.size();
    for (size_t step = 1; step <= count; ++step) {
        const size_t index = step % count;
        if (matches(items[index])) return static_cast<int32_t>(index);
    }
    return -1;
}

}  // namespace

int32_t FindItemByPrefix(const std::vector<std::u16string>& items, std::u16string_view text) {
    if (text.empty()) return -1;  // what the box answers, under Wine at least
    return FindInBoxOrder(items, [text](std::u16string_view item) { return BeginsWith(item, text); });
}

int32_t FindItemByName(const std::vector<std::u16string>& items, std::u16string_view name) {
    if (HasDevicePrefix(name)) name.remove_prefix(4);
    if (!name.empty() && name.back() == u'\\') name.remove_suffix(1);
    if (name.empty()) return -1;
    return FindInBoxOrder(items, [name](std::u16string_view item) {
        return BeginsWith(item, name) && NameEndsAt(item, name.size());
    });
}

DriveChoice ChooseDrive(const std::vector<std::u16string>& items, std::u16string_view commandLineDrive,
                        bool commandLineFileGiven, int32_t commandLineFileItem) {
    DriveChoice choice{-1, false};
    if (!commandLineDrive.empty()) {
        // A whole name, never a prefix: "PHYSICALDRIVE1" must not select "PHYSICALDRIVE10",
        // which a write test would then destroy in its place.
        choice.item = FindItemByName(items, commandLineDrive);
        if (choice.item >= 0) return choice;
        choice.commandLineTargetMissing = true;
    } else if (commandLineFileGiven) {
        // Never by name: a file called "PHYSICALDRIVE0" or "D:\" would select the device.
        if (commandLineFileItem >= 0 && static_cast<size_t>(commandLineFileItem) < items.size()) {
            choice.item = commandLineFileItem;
            return choice;
        }
        choice.commandLineTargetMissing = true;
    }
    choice.item = FindItemByPrefix(items, u"PHYSICALDRIVE0");
    if (choice.item < 0) choice.item = FindItemByPrefix(items, u"C:");
    if (choice.item < 0 && !items.empty()) choice.item = 0;
    return choice;
}

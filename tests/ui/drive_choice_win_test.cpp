// The portable search against the real drop-down list's own search.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/drive_choice.h"
#include "win32/utf16_win.h"

namespace {

using Items = std::vector<std::u16string>;

// A hidden drop-down list holding `items`, as the window's drive box is.
class DropDownList {
public:
    // The window has no WS_VISIBLE style, so it never appears. It is not sorted either, so an
    // item's index in the box equals its index in `items`, which the comparison of results relies
    // on.
    explicit DropDownList(const Items& items)
        : window_(CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr)) {
        for (const std::u16string& item : items) {
            SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AsWide(item.c_str())));
        }
    }
    ~DropDownList() { DestroyWindow(window_); }
    // A copy would destroy the same window a second time.
    DropDownList(const DropDownList&) = delete;
    DropDownList& operator=(const DropDownList&) = delete;

    HWND window() const { return window_; }
    // CB_FINDSTRING starts with the item after `startAfter`, wraps round at the end and looks at
    // `startAfter` itself last; -1 searches from the first item. It gives -1 when nothing matches,
    // the same value FindItemByPrefix uses.
    int32_t Find(WPARAM startAfter, const char16_t* text) const {
        const LPARAM search = reinterpret_cast<LPARAM>(AsWide(text));
        return static_cast<int32_t>(SendMessageW(window_, CB_FINDSTRING, startAfter, search));
    }

private:
    HWND window_;
};

// Cuts each unit to a char, which is good enough for the failure messages it serves.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST(FindItemByPrefixOnTheRealBox, AgreesWithCbFindString) {
    const Items lists[] = {
        {},
        {u"C: System(118.2 GB)"},
        {u"C: System(118.2 GB)", u"D: Data(931.5 GB)", u"PHYSICALDRIVE0 (931.5 GB)", u"PHYSICALDRIVE10 (2.0 TB)",
         u"PHYSICALDRIVE1 (465.8 GB)", u"c:\\x.bin (256.0 MB)", u"\u6570\u636e (1.0 MB)"},
        {u"PHYSICALDRIVE0 (931.5 GB)", u"C: System(118.2 GB)", u"C:\\test.bin (1.0 GB)"},
    };
    const char16_t* const texts[] = {u"",        u"c",      u"C:",      u"c:\\",   u"C: S",   u"physicaldrive1",
                                     u"PHYSICALDRIVE10",    u"PHYSICALDRIVE0",    u"d: data", u"E:",     u"x",
                                     u" ",       u"\u6570", u"C: System(118.2 GB)", u"C: System(118.2 GB)!"};
    for (const Items& items : lists) {
        DropDownList box(items);
        ASSERT_NE(box.window(), nullptr);
        // Makes sure the box took every item, since a missing one would shift the indexes compared
        // below.
        ASSERT_EQ(SendMessageW(box.window(), CB_GETCOUNT, 0, 0), static_cast<LRESULT>(items.size()));
        // The same box searched from its start: like the portable search over the same
        // items after one that matches nothing.
        Items shifted{u"\x01"};
        shifted.insert(shifted.end(), items.begin(), items.end());
        for (const char16_t* text : texts) {
            const std::string what = Narrow(text) + " in " + std::to_string(items.size()) + " items";
            // Starting after item 0 means item 0 is tried last. In the third list "C:" therefore
            // finds the file at 5, not the drive at 0.
            EXPECT_EQ(box.Find(0, text), FindItemByPrefix(items, text)) << what;
            const int32_t fromStart = FindItemByPrefix(shifted, text);
            // The extra first item moves the others up by one, so a hit is moved back down while
            // -1 stays as it is. For "C:" in the third list the portable search gives 1 and the
            // box gives 0.
            EXPECT_EQ(box.Find(static_cast<WPARAM>(-1), text), fromStart < 0 ? -1 : fromStart - 1) << what;
        }
    }
}

}  // namespace

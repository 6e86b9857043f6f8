/*
 * Compares the complete string DriveItemText returns, so spacing, rounding and unit letters all
 * count.
 */
#include "drives/drive_item_text.h"

#include <gtest/gtest.h>

namespace {

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(DriveItemText, VolumeDiskAndFile) {
    struct Case {
        const char16_t* path;
        const char16_t* label;
        int64_t size;
        uint32_t base;
        const char* text;
    };
    // 500107862016 / 1024^3 is 465.76, shown as 465.8 GB, while dividing by 1000^3 gives 500.1 and
    // the unit gB.
    const Case cases[] = {
        {u"\\\\.\\C:", u"System", 500107862016, 1024, "C: System(465.8 GB)"},
        {u"\\\\.\\C:", u"System", 500107862016, 1000, "C: System(500.1 gB)"},
        {u"\\\\.\\PHYSICALDRIVE0", u"", 500107862016, 1024, "PHYSICALDRIVE0 (465.8 GB)"},
        {u"\\\\.\\physicaldrive1", u"", 0, 1024, "physicaldrive1 (0.0 B)"},
        {u"C:\\test.img", u"", 1048577, 1024, "C:\\test.img (1.0 MB)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Narrow(DriveItemText(c.path, c.label, c.size, c.base)), c.text);
}

// The path alone fills all 255 characters, leaving no room for the size.
TEST(DriveItemText, LongTextIsCutTo255Characters) {
    EXPECT_EQ(DriveItemText(std::u16string(255, u'a'), u"", 0, 1024), std::u16string(255, u'a'));
}

}  // namespace

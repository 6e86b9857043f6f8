/*
 * Walks an extended dialog template front to back and keeps its size, font and control rectangles.
 * The fields have variable length, so skipped ones are still read to find where the next begins.
 * TemplateReader holds the offset and a sticky failure flag: after a read past the end every later
 * read gives 0, and ReadDialogTemplate can check once at the end.
 */
#include "ui/dialog_template.h"

namespace {

constexpr uint16_t ExtendedTemplateSignature = 0xFFFF;
constexpr uint32_t SetFontStyle = 0x40;  // DS_SETFONT, also part of DS_SHELLFONT
constexpr uint16_t OrdinalMarker = 0xFFFF;

// Little-endian fields at a moving offset; any read past the end marks the reader failed.
struct TemplateReader {
    const uint8_t* bytes;
    size_t size;
    size_t offset;
    bool failed;

    bool Has(size_t count) {
        // Alignment can push the offset past the end, so that is tested first; otherwise size -
        // offset would wrap to a huge count.
        if (failed || offset > size || count > size - offset) failed = true;
        return !failed;
    }
    uint16_t Word() {
        if (!Has(2)) return 0;
        const uint16_t value = static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
        offset += 2;
        return value;
    }
    uint32_t DoubleWord() {
        const uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    uint8_t Byte() {
        if (!Has(1)) return 0;
        return bytes[offset++];
    }
    std::u16string Text() {
        std::u16string text;
        // A text cut off before its terminator ends the loop too, since the failed read sets the
        // flag.
        for (uint16_t unit = Word(); !failed && unit != 0; unit = Word()) text.push_back(static_cast<char16_t>(unit));
        return text;
    }
    // A name or an ordinal (0xFFFF and a number) or nothing (0); only skipped.
    void SkipNameOrOrdinal() {
        const uint16_t first = Word();
        if (first == OrdinalMarker) {
            Word();
        } else if (first != 0) {
            Text();
        }
    }
    // Rounds the offset, not the address, up to a multiple of 4: 45 becomes 48, 48 stays.
    void AlignToDoubleWord() { offset = (offset + 3) & ~static_cast<size_t>(3); }
};

}  // namespace

bool ReadDialogTemplate(const void* bytes, size_t size, DialogTemplateLayout& layout) {
    layout = DialogTemplateLayout{};
    if (bytes == nullptr) return false;
    TemplateReader in{static_cast<const uint8_t*>(bytes), size, 0, false};
    const uint16_t version = in.Word();
    if (version != 1 || in.Word() != ExtendedTemplateSignature) return false;
    in.DoubleWord();  // help id
    in.DoubleWord();  // extended style
    const uint32_t style = in.DoubleWord();
    const uint16_t itemCount = in.Word();
    in.Short();  // x
    in.Short();  // y
    layout.cx = in.Short();
    layout.cy = in.Short();
    in.SkipNameOrOrdinal();  // menu
    in.SkipNameOrOrdinal();  // window class
    in.Text();               // title
    // The font fields exist only with this style bit; reading them without it would shift every
    // item.
    layout.hasFont = (style & SetFontStyle) != 0;
    if (layout.hasFont) {
        layout.points = in.Word();
        layout.weight = in.Word();
        layout.italic = in.Byte() != 0;
        layout.charset = in.Byte();
        layout.face = in.Text();
    }
    for (uint16_t i = 0; i < itemCount && !in.failed; ++i) {
        in.AlignToDoubleWord();
        DialogTemplateItem item{};
        in.DoubleWord();  // help id
        in.DoubleWord();  // extended style
        in.DoubleWord();  // style
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.DoubleWord();
        in.SkipNameOrOrdinal();  // class
        in.SkipNameOrOrdinal();  // title
        const uint16_t extra = in.Word();
        // Creation data is skipped by its byte count; the next item's alignment absorbs an odd
        // length.
        if (in.Has(extra)) in.offset += extra;
        layout.items.push_back(item);
    }
    // After a failure the layout may hold partial or zeroed items, so it is meaningful only on
    // true.
    return !in.failed;
}

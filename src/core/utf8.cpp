/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Decoding reads a code point from
 * bytes and appends it as one or two units; encoding joins surrogate pairs and passes each code
 * point to EncodeCodePoint, which alone lays out the bytes. Progress lives in the caller's index
 * or pointers, so a caller can carry on where a call stopped.
 */
#include "core/utf8.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf16(char32_t point, std::u16string& out) {
    if (point < 0x10000) {
        out += static_cast<char16_t>(point);
        return;
    }
    // The remaining 20 bits are split ten and ten: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (point >> 10));
    out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
}

}  // namespace

size_t EncodeCodePoint(char32_t point, uint8_t* bytes) {
    if (point < 0x80) {
        bytes[0] = static_cast<uint8_t>(point);
        return 1;
    }
    if (point < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (point >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    if (point < 0x10000) {
        bytes[0] = static_cast<uint8_t>(0xE0 | (point >> 12));
        bytes[1] = static_cast<uint8_t>(0x80 | ((point >> 6) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<uint8_t>(0xF0 | (point >> 18));
    bytes[1] = static_cast<uint8_t>(0x80 | ((point >> 12) & 0x3F));
    bytes[2] = static_cast<uint8_t>(0x80 | ((point >> 6) & 0x3F));
    bytes[3] = static_cast<uint8_t>(0x80 | (point & 0x3F));
    return 4;
}

void AppendUtf8(char32_t point, std::string& out) {
    uint8_t bytes[4];
    const size_t length = EncodeCodePoint(point, bytes);
    out.append(reinterpret_cast<const char*>(bytes), length);
}

Utf8Stop EncodeUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& destination,
                    uint8_t* destinationEnd) {
    while (source < sourceEnd) {
        char32_t point = *source;
        size_t units = 1;
        if (IsHighSurrogate(*source)) {
            // This test also keeps the read of source[1] inside the source.
            if (source + 1 == sourceEnd) return Utf8Stop::EndsInHighSurrogate;
            if (IsLowSurrogate(source[1])) {
                point = 0x10000 + ((point - 0xD800) << 10) + (source[1] - 0xDC00);
                units = 2;
            } else {
                // units stays 1, so the unit after the lone surrogate is converted in its own
                // right.
                point = Replacement;
            }
        } else if (IsLowSurrogate(*source)) {
            point = Replacement;
        }
        // Encoded aside first, so that NoRoom leaves no partial character and source still points
        // at the one that did not fit.
        uint8_t bytes[4];
        const size_t length = EncodeCodePoint(point, bytes);
        if (static_cast<size_t>(destinationEnd - destination) < length) return Utf8Stop::NoRoom;
        for (size_t i = 0; i < length; ++i) *destination++ = bytes[i];
        source += units;
    }
    return Utf8Stop::Done;
}

// The caller must keep i below text.size(), since the lead byte is read unchecked.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    size_t length = 0;
    char32_t point = 0;
    // The least value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
        ++i;
        return Replacement;
    }
    // Keeps the loop's reads in bounds. A cut-off E2 82 at the end gives two replacements, one per
    // byte.
    if (i + length > text.size()) {
        ++i;
        return Replacement;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return Replacement;
        }
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        ++i;
        return Replacement;
    }
    i += length;
    return point;
}

std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string out;
    // Enough for any input: four bytes give at most two units, and a bad byte gives one.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf16(DecodeUtf8(text, i), out);
    return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
    // Three bytes per unit are room for any text: a pair takes four for its two units.
    std::string out(text.size() * 3, '\0');
    const char16_t* source = text.data();
    auto* const start = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* destination = start;
    // The text is whole: a high surrogate at its end has no other half to wait for.
    if (EncodeUtf8(source, text.data() + text.size(), destination, start + out.size()) ==
        Utf8Stop::EndsInHighSurrogate) {
        // Fits, because the unconverted surrogate's own three bytes of room are still unused.
        destination += EncodeCodePoint(Replacement, destination);
    }
    out.resize(static_cast<size_t>(destination - start));
    return out;
}

#include "log/log_text.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes the UTF-8 form of one code point; returns its length.
uint32_t EncodeCodePoint(char32_t point, uint8_t* bytes) {
    if (point < 0x80) {
        bytes[0] = static_cast<uint8_t>(point);
        return 1;
    }
    if (point < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (point >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (point & 0x3F));
        return 2;
    }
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

}  // namespace

uint32_t EncodeLogLine(std::u16string_view text, bool restoreLineEnd, uint8_t* out) {
    std::u16string_view body = text;
    const bool hadLineEnd = body.size() >= 2 && body.substr(body.size() - 2) == u"\r\n";
    if (hadLineEnd) body.remove_suffix(2);
    const bool endLine = hadLineEnd || restoreLineEnd;
    const uint32_t limit = static_cast<uint32_t>(LogLineBytes - 1) - (endLine ? 2u : 0u);

    uint32_t length = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        char32_t point = body[i];
        if (IsHighSurrogate(body[i])) {
            if (i + 1 == body.size()) break;
            if (IsLowSurrogate(body[i + 1])) {
                point = 0x10000 + ((static_cast<char32_t>(body[i]) - 0xD800) << 10) + (body[i + 1] - 0xDC00);
                ++i;
            } else {
                point = 0xFFFD;
            }
        } else if (IsLowSurrogate(body[i])) {
            point = 0xFFFD;
        }
        uint8_t bytes[4];
        const uint32_t size = EncodeCodePoint(point, bytes);
        if (length + size > limit) break;
        for (uint32_t b = 0; b < size; ++b) out[length++] = bytes[b];
    }
    if (endLine) {
        out[length++] = '\r';
        out[length++] = '\n';
    }
    out[length] = 0;
    return length;
}

#include "log/log_text.h"

#include "core/utf8.h"

uint32_t EncodeLogLine(std::u16string_view text, bool restoreLineEnd, uint8_t* out) {
    std::u16string_view body = text;
    const bool hadLineEnd = body.size() >= 2 && body.substr(body.size() - 2) == u"\r\n";
    if (hadLineEnd) body.remove_suffix(2);
    const bool endLine = hadLineEnd || restoreLineEnd;
    const uint32_t limit = static_cast<uint32_t>(LogLineBytes - 1) - (endLine ? 2u : 0u);

    // A high surrogate that ends the body is half a pair the formatting cut off: the
    // encoder stops before it, as before a character that does not fit.
    const char16_t* source = body.data();
    uint8_t* end = out;
    EncodeUtf8(source, body.data() + body.size(), end, out + limit);
    uint32_t length = static_cast<uint32_t>(end - out);
    if (endLine) {
        out[length++] = '\r';
        out[length++] = '\n';
    }
    out[length] = 0;
    return length;
}

#include "log/start_line_text.h"

std::u16string BlockSizeLogText(uint32_t blockSize) {
    if (blockSize == 0) return u"Auto";
    char16_t digits[10];
    int count = 0;
    uint32_t kilobytes = blockSize / 1024;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + kilobytes % 10);
        kilobytes /= 10;
    } while (kilobytes != 0);
    std::u16string text;
    while (count > 0) text += digits[--count];
    return text + u"KB";
}

const char16_t* TestTypeLogText(bool burst, bool random) {
    if (random) return u"random";
    return burst ? u"burst" : u"sequential";
}

/*
 * Gives the words for a test's block size (65536 becomes "64KB") and type; random outranks burst.
 */
#include "log/start_line_text.h"

#include "core/decimal_text.h"

std::u16string BlockSizeLogText(uint32_t blockSize) {
    if (blockSize == 0) return u"Auto";
    return DecimalText(blockSize / 1024) + u"KB";
}

const char16_t* TestTypeLogText(bool burst, bool random) {
    if (random) return u"random";
    return burst ? u"burst" : u"sequential";
}

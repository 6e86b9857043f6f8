/*
 * Copies the template into a fixed buffer, then replaces the four version tokens there one after
 * another.
 */
#include "ui/about_text.h"

#include "ui/int_to_decimal.h"
#include "ui/replace_token.h"

namespace {

void ReplaceByNumber(char16_t* buffer, const char16_t* token, uint32_t number) {
    char16_t digits[DecimalUnits];
    // The callers pass 16-bit halves, at most 65535, so the cast to signed cannot turn negative.
    IntToDecimal(static_cast<int32_t>(number), digits);
    ReplaceToken(buffer, AboutTextUnits, token, digits);
}

}  // namespace

std::u16string AboutVersionText(const char16_t* templateText, uint32_t fileVersionMS, uint32_t fileVersionLS) {
    char16_t buffer[AboutTextUnits];
    size_t n = 0;
    if (templateText) {
        for (; n < AboutTextUnits - 1 && templateText[n]; ++n) buffer[n] = templateText[n];
    }
    buffer[n] = u'\0';
    // For example, 0x00020005 gives 2 for the high half and 5 for the low.
    ReplaceByNumber(buffer, u"<hi_ms>", fileVersionMS >> 16);
    ReplaceByNumber(buffer, u"<lo_ms>", fileVersionMS & 0xFFFF);
    ReplaceByNumber(buffer, u"<hi_ls>", fileVersionLS >> 16);
    ReplaceByNumber(buffer, u"<lo_ls>", fileVersionLS & 0xFFFF);
    return buffer;
}

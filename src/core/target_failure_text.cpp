/*
 * Matches the program's own reason codes first and answers each with a fixed sentence, ignoring
 * systemText. Any other code is taken as a failed open and explained by the system's text or,
 * failing that, by its number.
 */
#include "core/target_failure_text.h"

#include "core/decimal_text.h"
#include "core/target_errors.h"

std::u16string TargetFailureText(const char16_t* targetPath, uint32_t reason, const char16_t* systemText) {
    const std::u16string target = u"\"" + std::u16string(targetPath ? targetPath : u"") + u"\"";
    if (reason == TargetTooSmallError) return u"Cannot test " + target + u": it holds less than 512 bytes.";
    if (reason == TargetRangeTooSmallError) {
        return u"Cannot test " + target + u" at random: not one whole block lies between the start position and "
               u"its end.";
    }
    if (reason == TargetNotAsAgreedError) {
        return u"Cannot write to " + target + u": it leads to another target than the one the write test was "
               u"confirmed for; nothing was written.";
    }
    // Null counts as empty, and text of nothing but line breaks and spaces is cut to empty, so
    // both fall back to the number.
    std::u16string why = systemText ? systemText : u"";
    while (!why.empty() && (why.back() == u'\r' || why.back() == u'\n' || why.back() == u' ')) why.pop_back();
    if (why.empty()) why = u"system error " + DecimalText(reason);
    return u"Cannot open " + target + u": " + why;
}

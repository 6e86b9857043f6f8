/*
 * Gathers the digits as an unsigned magnitude and applies the sign last.
 */
#include "core/parse_decimal.h"

int64_t ParseDecimal(const char16_t* text) {
    const char16_t* p = text;
    while (*p == u' ') ++p;
    bool negative = false;
    while (*p == u'-' || *p == u'+') {
        if (*p == u'-') negative = !negative;
        ++p;
        while (*p == u' ') ++p;
    }
    uint64_t value = 0;
    while (*p >= u'0' && *p <= u'9') {
        value = value * 10u + static_cast<uint64_t>(*p - u'0');
        ++p;
    }
    // Unsigned negation is defined for every value, so the digits of INT64_MIN also convert.
    if (negative) value = 0u - value;
    return static_cast<int64_t>(value);
}

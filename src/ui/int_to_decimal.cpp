#include "ui/int_to_decimal.h"

void IntToDecimal(int32_t value, char16_t* text) {
    // The magnitude in unsigned arithmetic: negating INT32_MIN as a signed number would
    // overflow.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;

    char16_t reversed[DecimalUnits];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    size_t at = 0;
    if (value < 0) text[at++] = u'-';
    while (count > 0) text[at++] = reversed[--count];
    text[at] = u'\0';
}

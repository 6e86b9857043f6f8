/*
 * Adds the terminator at the index the digit writer returns.
 */
#include "ui/int_to_decimal.h"

#include "core/decimal_text.h"

void IntToDecimal(int32_t value, char16_t* text) {
    text[WriteSignedDecimal(value, text)] = u'\0';
}

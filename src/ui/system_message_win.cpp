#include "ui/system_message_win.h"

#include <windows.h>

std::u16string SystemMessageText(uint32_t error) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text / sizeof text[0], nullptr);
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

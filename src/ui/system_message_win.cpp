#include "ui/system_message_win.h"

#include <windows.h>

std::u16string SystemMessageText(uint32_t error) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text / sizeof text[0], nullptr);
    std::u16string message(reinterpret_cast<const char16_t*>(text), length);
    // The system ends its texts with a line break; they are shown inside lines of ours.
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ')) {
        message.pop_back();
    }
    return message;
}

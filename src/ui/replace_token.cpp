#include "ui/replace_token.h"

#include <cstring>

namespace {

size_t TextLength(const char16_t* text) {
    size_t length = 0;
    if (text) {
        while (text[length]) ++length;
    }
    return length;
}

// Index of the first `token` within text[0, length), or `length` when there is none.
size_t FindToken(const char16_t* text, size_t length, const char16_t* token, size_t tokenLength) {
    for (size_t at = 0; at + tokenLength <= length; ++at) {
        if (memcmp(text + at, token, tokenLength * sizeof(char16_t)) == 0) return at;
    }
    return length;
}

}  // namespace

bool ReplaceToken(char16_t* buffer, size_t capacity, const char16_t* token, const char16_t* replacement) {
    if (capacity == 0) return false;
    // The last unit is the terminator's place: a text that runs into it without one is
    // read as its first capacity - 1 units.
    size_t length = 0;
    while (length < capacity - 1 && buffer[length]) ++length;
    const size_t tokenLength = TextLength(token);
    if (length == 0 || tokenLength == 0) return false;
    const size_t at = FindToken(buffer, length, token, tokenLength);
    if (at == length) return false;

    const size_t replacementLength = TextLength(replacement);
    const size_t room = capacity - at;  // units from the token to the end of the buffer
    if (replacementLength < room) {
        // The rest of the text, its terminator included, follows the replacement as far
        // as the buffer reaches.
        const size_t restStart = at + tokenLength;
        size_t restCount = length + 1 - restStart;
        const size_t restRoom = room - replacementLength;
        if (restCount > restRoom) restCount = restRoom;
        memmove(buffer + at + replacementLength, buffer + restStart, restCount * sizeof(char16_t));
    }
    const size_t copied = replacementLength < room ? replacementLength : room;
    if (copied > 0) memcpy(buffer + at, replacement, copied * sizeof(char16_t));
    buffer[capacity - 1] = u'\0';
    return true;
}

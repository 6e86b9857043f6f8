/*
 * Compares the typed phrase and builds the two messages about destroying data. Both messages are
 * filled in fixed buffers, where CopyTemplate cuts and terminates the text before ReplaceToken
 * puts in the names.
 */
#include "ui/confirm_phrase.h"

#include "ui/replace_token.h"

namespace {

// Only A to Z are folded; other units must match exactly.
char16_t FoldAsciiLetter(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// The template copied into `buffer`, cut and terminated within `capacity` units.
void CopyTemplate(char16_t* buffer, size_t capacity, const char16_t* templateText) {
    size_t n = 0;
    if (templateText) {
        for (; n < capacity - 1 && templateText[n]; ++n) buffer[n] = templateText[n];
    }
    buffer[n] = u'\0';
}

// Stops at the first unit that differs, so a shorter path is never read past its end.
bool HasDotPrefix(const char16_t* path) {
    return path[0] == u'\\' && path[1] == u'\\' && path[2] == u'.' && path[3] == u'\\';
}

}  // namespace

bool PhraseConfirms(const char16_t* typed) {
    if (!typed) return false;
    for (size_t i = 0;; ++i) {
        // The terminators are compared too, so a typed text that is shorter or longer than the
        // phrase fails here. Reaching the phrase's end below therefore means both ended together.
        if (FoldAsciiLetter(typed[i]) != FoldAsciiLetter(DestroyDataPhrase[i])) return false;
        if (DestroyDataPhrase[i] == u'\0') return true;
    }
}

std::u16string ConfirmMessage(const char16_t* templateText, const char16_t* targetPath) {
    char16_t buffer[ConfirmMessageUnits];
    CopyTemplate(buffer, ConfirmMessageUnits, templateText);
    ReplaceToken(buffer, ConfirmMessageUnits, u"<drive_name>", targetPath);
    ReplaceToken(buffer, ConfirmMessageUnits, u"<destroy_data>", DestroyDataPhrase);
    return buffer;
}

std::u16string WarningMessage(const char16_t* targetPath, bool isDevicePath) {
    const char16_t* shown = targetPath ? targetPath : u"";
    // Skips the four units of the device prefix, so \\.\E: is shown as E:. A path not flagged as a
    // device keeps its full text.
    if (isDevicePath && HasDotPrefix(shown)) shown += 4;
    char16_t buffer[WarningMessageUnits];
    CopyTemplate(buffer, WarningMessageUnits, WarningMessageTemplate);
    ReplaceToken(buffer, WarningMessageUnits, u"<drive_name>", shown);
    return buffer;
}

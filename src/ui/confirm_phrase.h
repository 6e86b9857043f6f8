// The texts of a write test's warning and typed confirmation, and the check of what was
// typed.
#pragma once

#include <string>

// What the user must type to let a write test destroy its target.
inline constexpr char16_t DestroyDataPhrase[] = u"DESTROY DATA";

// The confirmation dialog's message before its tokens are filled.
inline constexpr char16_t ConfirmMessageTemplate[] =
    u"为了确认您理解并接受继续操作会破坏 \"<drive_name>\", 您必须在下面的编辑框中输入以下文本:\n\t<destroy_data>";

// The warning box's message before its token is filled.
inline constexpr char16_t WarningMessageTemplate[] = u"这将破坏\u201C<drive_name>\u201D的内容。您确定要继续吗？";

// Units of the buffers the two messages are filled in; a longer message is cut.
inline constexpr size_t ConfirmMessageUnits = 256;
inline constexpr size_t WarningMessageUnits = 150;

// True when `typed` is the phrase exactly, apart from the case of ASCII letters: no blank
// is trimmed or collapsed, and no other character is folded.
bool PhraseConfirms(const char16_t* typed);

// `templateText` with "<drive_name>" replaced by the target path as given and
// "<destroy_data>" by the phrase, cut at ConfirmMessageUnits - 1 units.
std::u16string ConfirmMessage(const char16_t* templateText, const char16_t* targetPath);

// The warning text naming the target: a device path written with the "\\.\" prefix is
// shown without it ("PHYSICALDRIVE1"); any other path (a file, or a "\\?\" device path)
// is shown whole. `isDevicePath` is the path's classification as a device.
std::u16string WarningMessage(const char16_t* targetPath, bool isDevicePath);

/*
 * Checks ReplaceToken, which swaps the first occurrence of a token in a fixed-size UTF-16 buffer
 * for another text, in place. Replace builds the buffer, makes one call and copies what it finds
 * into an Outcome, so the table tests compare plain values after the block is gone. One table
 * holds calls that must replace, cutting whatever does not fit; the other holds calls that must
 * return false and write nothing. The last test runs two calls on one buffer, as a message with
 * two tokens needs.
 */
#include "ui/replace_token.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each unit is cut down to a char, so this suits ASCII results only; the Chinese messages are
// compared as UTF-16 instead.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

struct Outcome {
    bool replaced;
    std::u16string text;        // up to the first terminator
    bool terminatedInBlock;     // a terminator lies inside the block
    bool untouched;             // every unit of the block as it was before the call
    // With a text shorter than capacity - 1 the last unit starts as '#', so true then means that
    // the call itself wrote the terminator there.
    bool lastUnitIsTerminator;
};

// Runs ReplaceToken on `initial` in a heap block of exactly `capacity` units, so that the
// address sanitizer reports any unit read or written outside it. The units after the
// text's terminator hold '#'.
Outcome Replace(const std::u16string& initial, size_t capacity, const char16_t* token, const char16_t* replacement,
                bool terminate = true) {
    std::unique_ptr<char16_t[]> block(new char16_t[capacity]);
    for (size_t i = 0; i < capacity; ++i) block[i] = u'#';
    for (size_t i = 0; i < initial.size() && i < capacity; ++i) block[i] = initial[i];
    if (terminate && initial.size() < capacity) block[initial.size()] = u'\0';
    // Taken over the whole capacity, the '#' units included, so a write behind the text's
    // terminator also counts as a change.
    const std::u16string before(block.get(), capacity);

    Outcome outcome{};
    outcome.replaced = ReplaceToken(block.get(), capacity, token, replacement);
    // Bounded by the capacity because the block may hold no terminator at all.
    size_t length = 0;
    while (length < capacity && block[length]) ++length;
    outcome.text.assign(block.get(), length);
    outcome.terminatedInBlock = length < capacity;
    outcome.untouched = before == std::u16string(block.get(), capacity);
    // A capacity of 0 has no last unit, and capacity - 1 would wrap round to a huge index.
    outcome.lastUnitIsTerminator = capacity > 0 && block[capacity - 1] == u'\0';
    return outcome;
}

TEST(ReplaceToken, TableOfReplacements) {
    struct Case {
        const char* name;
        std::u16string text;
        size_t capacity;
        const char16_t* token;
        const char16_t* replacement;
        const char* result;
    };
    // A buffer of n units has room for n - 1 and the terminator. With capacity 6, "a<x>b" keeps
    // "a" and the first four units of "12345", giving "a1234", and the "b" is lost. With capacity
    // 8, "a<x>bcd" becomes "a12345b": seven units fit, so "cd" is cut.
    const Case cases[] = {
        {"null replacement removes the token", u"a<x>b", 16, u"<x>", nullptr, "ab"},
        {"empty replacement removes the token", u"a<x>b", 16, u"<x>", u"", "ab"},
        {"only the first of two", u"<x>-<x>", 16, u"<x>", u"1", "1-<x>"},
        {"shorter", u"ab<long>cd", 16, u"<long>", u"X", "abXcd"},
        {"equal length", u"ab<xy>cd", 16, u"<xy>", u"1234", "ab1234cd"},
        {"longer", u"a<x>b", 16, u"<x>", u"12345", "a12345b"},
        {"longer, exactly filling the buffer", u"a<x>b", 8, u"<x>", u"12345", "a12345b"},
        {"longer, the rest cut", u"a<x>bcd", 8, u"<x>", u"12345", "a12345b"},
        {"longer, the rest pushed out entirely", u"a<x>bc", 7, u"<x>", u"12345", "a12345"},
        {"replacement longer than the room", u"a<x>b", 6, u"<x>", u"12345", "a1234"},
        {"replacement far longer than the buffer", u"a<x>b", 6, u"<x>", u"1234567890", "a1234"},
        {"token at the very end", u"abc<x>", 16, u"<x>", u"1", "abc1"},
        {"token at the very end, buffer full", u"abc<x>", 7, u"<x>", u"1234", "abc123"},
        {"token at the start", u"<x>abc", 16, u"<x>", u"12", "12abc"},
        {"token is the whole text", u"<x>", 4, u"<x>", nullptr, ""},
        {"token overlapping a false start", u"<<x>", 8, u"<x>", u"1", "<1"},
        {"single-unit token", u"a?b?c", 8, u"?", u"!", "a!b?c"},
    };
    for (const Case& c : cases) {
        const Outcome o = Replace(c.text, c.capacity, c.token, c.replacement);
        EXPECT_TRUE(o.replaced) << c.name;
        EXPECT_EQ(Narrow(o.text), c.result) << c.name;
        EXPECT_TRUE(o.lastUnitIsTerminator) << c.name;
    }
}

TEST(ReplaceToken, NothingToReplaceLeavesTheBufferAlone) {
    struct Case {
        const char* name;
        std::u16string text;
        size_t capacity;
        const char16_t* token;
        bool terminate;
    };
    const Case cases[] = {
        {"token absent", u"abc <y> def", 16, u"<x>", true},
        {"token differs in case", u"abc <X> def", 16, u"<x>", true},
        {"token cut by the end of the text", u"abc <x", 16, u"<x>", true},
        {"empty text", u"", 16, u"<x>", true},
        {"empty token", u"abc", 16, u"", true},
        {"null token", u"abc", 16, nullptr, true},
        {"capacity 0", u"", 0, u"<x>", false},
        {"capacity 1, empty", u"", 1, u"<x>", true},
        {"capacity 1, one unterminated unit", u"x", 1, u"x", false},
        // The last unit is the terminator's place: a token reaching into it is not in the text.
        {"token only in the unterminated last unit", u"abc<x>", 6, u"<x>", false},
    };
    for (const Case& c : cases) {
        // The replacement is a valid one in every case, so only the text, the token or the
        // capacity can be the reason for the refusal.
        const Outcome o = Replace(c.text, c.capacity, c.token, u"1", c.terminate);
        EXPECT_FALSE(o.replaced) << c.name;
        EXPECT_TRUE(o.untouched) << c.name;
    }
}

TEST(ReplaceToken, UnterminatedTextStaysInsideTheBuffer) {
    // The seven units fill the block, leaving no terminator to find. Six stay for text, "ab" and
    // "1234", and the last, which held "d", becomes the terminator.
    const Outcome o = Replace(u"ab<x>cd", 7, u"<x>", u"1234567", false);
    EXPECT_TRUE(o.replaced);
    EXPECT_TRUE(o.lastUnitIsTerminator);
    EXPECT_EQ(Narrow(o.text), "ab1234");
}

TEST(ReplaceToken, MessageTemplates) {
    const Outcome warning =
        Replace(u"这将破坏“<drive_name>”的内容。您确定要继续吗？", 150, u"<drive_name>", u"PHYSICALDRIVE1");
    EXPECT_TRUE(warning.replaced);
    EXPECT_EQ(warning.text, u"这将破坏“PHYSICALDRIVE1”的内容。您确定要继续吗？");

    const std::u16string confirmation =
        u"为了确认您理解并接受继续操作会破坏 \"<drive_name>\", 您必须在下面的编辑框中输入以下文本:\n\t<destroy_data>";
    const char16_t path[] = u"\\\\.\\PHYSICALDRIVE1";
    std::unique_ptr<char16_t[]> block(new char16_t[256]);
    // The <= copies the terminator too; the units after it stay unset.
    for (size_t i = 0; i <= confirmation.size(); ++i) block[i] = confirmation.c_str()[i];
    // The path is 18 units against the token's 12, so the rest moves 6 units on, and the second
    // call must find its token at the new place.
    EXPECT_TRUE(ReplaceToken(block.get(), 256, u"<drive_name>", path));
    EXPECT_TRUE(ReplaceToken(block.get(), 256, u"<destroy_data>", u"DESTROY DATA"));
    EXPECT_EQ(std::u16string(block.get()),
              u"为了确认您理解并接受继续操作会破坏 \"\\\\.\\PHYSICALDRIVE1\", 您必须在下面的编辑框中输入以下文本:\n\tDESTROY DATA");
}

}  // namespace

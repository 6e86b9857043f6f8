/*
 * Checks the JSON reader from text to tree, and from a number in the tree to an integer. ReadJson
 * either fills a JsonValue or refuses the text with a message, and the refusals are compared word
 * for word, so changing a message means changing the table here. Numbers stay in the tree as they
 * were written; JsonWholeNumber converts them afterwards and applies its own, stricter rules.
 * Nesting is tested on both sides of the limit.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonReader, ReadsEveryKindIntoTheTree) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ReadJson(" {\"a\":[1,-2.5e3,true,false,null],\"b\":{\"c\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"},"
                         "\"e\":[],\"f\":{}}\r\n",
                         &value, &error))
        << error;
    ASSERT_EQ(value.kind, JsonKind::Object);
    const JsonValue* a = FindJsonMember(value, "a");
    // Stops the test here if the member is missing, since the lines below dereference the pointer.
    ASSERT_TRUE(a);
    ASSERT_EQ(a->items.size(), 5u);
    EXPECT_EQ(a->items[0].kind, JsonKind::Number);
    EXPECT_EQ(a->items[0].text, "1");
    // The literal is kept as written, exponent included, rather than turned into a floating-point
    // value.
    EXPECT_EQ(a->items[1].text, "-2.5e3");
    EXPECT_TRUE(a->items[2].boolean);
    EXPECT_EQ(a->items[3].kind, JsonKind::Boolean);
    EXPECT_FALSE(a->items[3].boolean);
    EXPECT_EQ(a->items[4].kind, JsonKind::Null);
    const JsonValue* c = FindJsonMember(*FindJsonMember(value, "b"), "c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(FindJsonMember(value, "e")->kind, JsonKind::Array);
    EXPECT_EQ(FindJsonMember(value, "f")->kind, JsonKind::Object);
    EXPECT_EQ(FindJsonMember(value, "missing"), nullptr);
    EXPECT_EQ(FindJsonMember(*a, "a"), nullptr);  // an array has no members
    // UTF-8 in the text stays as it is, the replacement character included.
    ASSERT_TRUE(ReadJson("\"\xE6\x96\x87\xEF\xBF\xBD\"", &value, &error)) << error;
    EXPECT_EQ(value.text, "\xE6\x96\x87\xEF\xBF\xBD");
}

TEST(JsonReader, RefusesWhatIsNotJsonWithWhatAndWhere) {
    // Text that ends too early gets a message without a position, while a wrong byte is named with
    // its place. So "nul", a beginning of null, counts as cut short, but "nope" is unexpected from
    // its first byte.
    const struct {
        const char* name;
        // A std::string and not a pointer, so that the row with a NUL byte keeps its full length
        // of 4.
        std::string text;
        // Positions count bytes from 1: in "[1,]" the bracket is byte 4. A bad surrogate is
        // reported at the backslash that starts its escape, a bad hexadecimal digit at the digit
        // itself, and a repeated name at its opening quote.
        const char* error;
    } cases[] = {
        {"empty", "", "the text ends where a value should be (cut short?)"},
        {"blank", "  \n", "the text ends where a value should be (cut short?)"},
        {"cut in an object", "{\"a\":1", "the text ends inside an object (cut short?)"},
        {"cut after a name", "{\"a\"", "the text ends inside an object (cut short?)"},
        {"cut in a string", "{\"a\":\"xy", "the text ends inside a string (cut short?)"},
        {"cut in an escape", "\"\\u00", "the text ends inside a string (cut short?)"},
        {"cut in an array", "[1,2", "the text ends inside an array (cut short?)"},
        {"cut in a literal", "[tru", "the text ends inside a literal (cut short?)"},
        {"cut in a number", "[1.", "the text ends inside a number (cut short?)"},
        {"cut in UTF-8", "\"\xE6\x96", "the text ends inside a string (cut short?)"},
        {"trailing comma", "[1,]", "unexpected ']' at byte 4"},
        {"trailing comma in object", "{\"a\":1,}", "expected a name in quotes in an object, found '}' at byte 8"},
        {"missing colon", "{\"a\" 1}", "expected ':' after a name, found '1' at byte 6"},
        {"missing comma", "[1 2]", "expected ',' or ']' in an array, found '2' at byte 4"},
        {"name without quotes", "{a:1}", "expected a name in quotes in an object, found 'a' at byte 2"},
        {"single quotes", "['a']", "unexpected ''' at byte 2"},
        {"comment", "[1]//", "more text after the value: '/' at byte 4"},
        {"two values", "{} {}", "more text after the value: '{' at byte 4"},
        {"leading zero", "012", "a number with a leading zero at byte 2"},
        {"plus sign", "+1", "unexpected '+' at byte 1"},
        {"bare point", "[.5]", "unexpected '.' at byte 2"},
        {"no exponent digits", "1e+", "the text ends inside a number (cut short?)"},
        {"word", "nul", "the text ends inside a literal (cut short?)"},
        {"wrong word", "nope", "unexpected 'n' at byte 1"},
        {"control character", std::string("\"a\tb\""), "a control character inside a string at byte 3"},
        {"unknown escape", "\"\\x\"", "an unknown escape \\x at byte 2"},
        {"bad hex", "\"\\u00g0\"", "expected four hexadecimal digits after \\u at byte 6"},
        {"lone high surrogate", "\"\\ud83dx\"", "an unpaired high surrogate at byte 2"},
        {"lone low surrogate", "\"\\ude00\"", "an unpaired low surrogate at byte 2"},
        {"high then not low", "\"\\ud83d\\u0041\"", "an unpaired high surrogate at byte 2"},
        {"not UTF-8", "\"a\xFF\"", "bytes that are not UTF-8 inside a string at byte 3"},
        {"overlong UTF-8", "\"\xC0\xAF\"", "bytes that are not UTF-8 inside a string at byte 2"},
        {"duplicate name", "{\"a\":1,\"a\":2}", "the name \"a\" given twice in one object at byte 8"},
        {"NUL byte", std::string("[1]\0", 4), "more text after the value: byte 0x00 at byte 4"},
    };
    for (const auto& c : cases) {
        JsonValue value;
        // Starts as something other than Null, so that the last check proves the refusal cleared
        // it.
        value.kind = JsonKind::Array;
        std::string error;
        EXPECT_FALSE(ReadJson(c.text, &value, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(value.kind, JsonKind::Null) << c.name << ": a refused text leaves nothing half read";
    }
}

TEST(JsonReader, NestingStopsAtItsLimitWithoutExhaustingTheStack) {
    JsonValue value;
    std::string error;
    const std::string deepest = std::string(JsonMaxDepth, '[') + std::string(JsonMaxDepth, ']');
    EXPECT_TRUE(ReadJson(deepest, &value, &error)) << error;
    const std::string deeper = std::string(JsonMaxDepth + 1, '[') + std::string(JsonMaxDepth + 1, ']');
    EXPECT_FALSE(ReadJson(deeper, &value, &error));
    // The 65th opening bracket is the first one too many, and it is byte 65 because the text
    // starts with the brackets.
    EXPECT_EQ(error, "arrays and objects nested deeper than 64 levels at byte 65");
    // A million levels, objects and arrays mixed, cut short: refused at the limit, not after.
    std::string huge;
    // Each piece opens two levels, an object and an array in it. The first 32 pieces reach level
    // 64, so the brace of the 33rd is refused and the rest of the text need not be read.
    for (int i = 0; i < 500000; ++i) huge += "{\"a\":[";
    EXPECT_FALSE(ReadJson(huge, &value, &error));
    EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
}

TEST(JsonReader, WholeNumbersAreReadExactlyOrRefused) {
    const struct {
        const char* literal;
        // The limit itself is allowed: 0 passes with a limit of 0, but 7 is refused with a limit
        // of 6.
        uint64_t largest;
        bool whole;
        uint64_t number;
    } cases[] = {
        {"0", 0, true, 0},
        {"7", 6, false, 0},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"4294967296", UINT32_MAX, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"99999999999999999999999999999999999999", UINT64_MAX, false, 0},
        {"9223372036854775808", INT64_MAX, false, 0},
        {"-1", UINT64_MAX, false, 0},
        {"-0", UINT64_MAX, false, 0},
        {"1.0", UINT64_MAX, false, 0},
        {"1e3", UINT64_MAX, false, 0},
        {"1e999999999", UINT64_MAX, false, 0},
    };
    for (const auto& c : cases) {
        JsonValue value;
        std::string error;
        // Every literal in the table is valid JSON, even 1e999999999; the refusal has to come from
        // JsonWholeNumber. It goes by the written form, so 1.0, 1e3 and -0 are refused although
        // their values are whole.
        ASSERT_TRUE(ReadJson(c.literal, &value, &error)) << c.literal << ": " << error;
        // No row expects this number, so a call that returns true without storing its result fails
        // the check below.
        uint64_t number = 12345;
        EXPECT_EQ(JsonWholeNumber(value, c.largest, &number), c.whole) << c.literal;
        if (c.whole) {
            EXPECT_EQ(number, c.number) << c.literal;
        }
    }
    JsonValue text;
    std::string error;
    ASSERT_TRUE(ReadJson("\"12\"", &text, &error));
    uint64_t number = 0;
    EXPECT_FALSE(JsonWholeNumber(text, UINT64_MAX, &number)) << "a string of digits is no number";
}

}  // namespace

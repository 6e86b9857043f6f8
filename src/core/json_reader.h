// A small, strict JSON reader for what the program reads back of its own reports: one
// value per call, into a plain tree. It takes exactly the JSON grammar (no comments, no
// trailing commas, no bytes that are not UTF-8, no unpaired surrogates, no duplicate
// names), nests at most JsonMaxDepth levels so that no input can exhaust the stack, and
// answers every fault with false and one line saying what and where. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t JsonMaxDepth = 64;

enum class JsonKind : uint8_t { Null, Boolean, Number, String, Array, Object };

struct JsonMember;

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    // A string's text (UTF-8, escapes resolved), or a number's literal as written: numbers
    // are read by what asks for them, so a huge one is refused there, never rounded.
    std::string text;
    std::vector<JsonValue> items;     // an array's
    std::vector<JsonMember> members;  // an object's, in their order
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// `text` as one JSON value, with nothing but white space around it. On false, `error`
// holds e.g. "expected ':' after a name at byte 17" (bytes counted from 1).
bool ReadJson(std::string_view text, JsonValue* value, std::string* error);

// The member of an object by its name; null when the value is no object or has none.
const JsonValue* FindJsonMember(const JsonValue& object, std::string_view name);

// A number written as a plain whole number (no sign, fraction or exponent) from 0 to
// `largest`; false for any other value.
bool JsonWholeNumber(const JsonValue& value, uint64_t largest, uint64_t* number);

// "null", "true", "a number", "a string", "an array", "an object": for messages.
const char* JsonKindText(JsonKind kind);

/*
 * Parses one JSON text into a JsonValue tree by recursive descent, and answers lookups on the
 * result. ReadJson sets up a Reader whose cursor the nested calls share; ReadValue picks a branch
 * by the first character and is called again by ReadArray and ReadObject for what they contain. A
 * false return means the error message is already written, so callers just pass it up, and
 * ReadJson then empties the result. Numbers stay as their source text until JsonWholeNumber
 * converts them.
 */
#include "core/json_reader.h"

#include "core/utf8.h"

namespace {

// `at` never passes the size of the text, which keeps text.substr(at, ...) from throwing. `depth`
// counts the arrays and objects now open. `error` must not be null: a failure writes through it.
struct Reader {
    std::string_view text;
    size_t at = 0;
    uint32_t depth = 0;
    std::string* error;
};

// The position comes from the cursor and counts from 1, so callers set `at` to the byte to blame
// before calling. Returning false lets them write "return Fail(...)".
bool Fail(Reader& reader, const std::string& what) {
    *reader.error = what + " at byte " + std::to_string(reader.at + 1);
    return false;
}

// Kept apart from Fail so that a truncated text reads differently from a wrong one; the place is
// the end itself, so no byte number is given.
bool FailEnd(Reader& reader, const char* inside) {
    *reader.error = std::string("the text ends ") + inside + " (cut short?)";
    return false;
}

bool AtEnd(const Reader& reader) { return reader.at >= reader.text.size(); }

void SkipSpace(Reader& reader) {
    while (!AtEnd(reader)) {
        const char c = reader.text[reader.at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++reader.at;
    }
}

// What a byte is, for messages: printable ASCII as itself, anything else by its value.
std::string Shown(char c) {
    // Where char is signed, a byte from 0x80 up is negative, and shifting it would index outside
    // `hex`. A line feed comes out as "byte 0x0a".
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    static const char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

bool ReadValue(Reader& reader, JsonValue* value);

// The caller has seen the first letter, so at least one byte is left. What follows the word is not
// looked at here: in "truex" the literal is taken, and the 'x' fails in whoever reads on.
bool ReadLiteral(Reader& reader, std::string_view word) {
    if (reader.text.substr(reader.at, word.size()) != word) {
        // True when the remaining text is a proper beginning of the word: "tru" at the end is a
        // cut text, while "trux" is an unexpected character.
        if (word.substr(0, reader.text.size() - reader.at) == reader.text.substr(reader.at)) {
            return FailEnd(reader, "inside a literal");
        }
        return Fail(reader, "unexpected " + Shown(reader.text[reader.at]));
    }
    reader.at += word.size();
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the JSON number grammar (sign, whole part, fraction, exponent) and keeps the characters
// as written, so no precision or range is lost here. "-0" and "1e400" are both accepted.
bool ReadNumber(Reader& reader, JsonValue* value) {
    const size_t start = reader.at;
    // Takes one or more digits. Needing at least one is what refuses "-", "1." and "1e".
    const auto digits = [&](const char* where) {
        if (AtEnd(reader)) return FailEnd(reader, "inside a number");
        if (!IsDigit(reader.text[reader.at])) return Fail(reader, std::string("expected a digit ") + where);
        while (!AtEnd(reader) && IsDigit(reader.text[reader.at])) ++reader.at;
        return true;
    };
    if (reader.text[reader.at] == '-') ++reader.at;
    if (!AtEnd(reader) && reader.text[reader.at] == '0') {
        ++reader.at;
        // A zero must stand alone before the point or exponent: "0.5" passes and "05" does not.
        if (!AtEnd(reader) && IsDigit(reader.text[reader.at])) return Fail(reader, "a number with a leading zero");
    } else if (!digits("in a number")) {
        return false;
    }
    if (!AtEnd(reader) && reader.text[reader.at] == '.') {
        ++reader.at;
        if (!digits("after the decimal point")) return false;
    }
    if (!AtEnd(reader) && (reader.text[reader.at] == 'e' || reader.text[reader.at] == 'E')) {
        ++reader.at;
        if (!AtEnd(reader) && (reader.text[reader.at] == '+' || reader.text[reader.at] == '-')) ++reader.at;
        if (!digits("in the exponent")) return false;
    }
    value->kind = JsonKind::Number;
    value->text = std::string(reader.text.substr(start, reader.at - start));
    return true;
}

// Takes exactly four digits of either case. On a wrong character the cursor stays on it, so the
// message names that byte and not the start of the escape.
bool ReadHex4(Reader& reader, char32_t* unit) {
    *unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (AtEnd(reader)) return FailEnd(reader, "inside a string");
        const char c = reader.text[reader.at];
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return Fail(reader, "expected four hexadecimal digits after \\u");
        }
        *unit = *unit * 16 + digit;
        ++reader.at;
    }
    return true;
}

// After the backslash of \uXXXX: the code point, a surrogate pair taken together.
bool ReadUnicodeEscape(Reader& reader, char32_t* point) {
    // The cursor stands just after the 'u', so this is the backslash. Surrogate errors go back to
    // it, because the whole escape is at fault and not the byte after it.
    const size_t escapeAt = reader.at - 2;
    if (!ReadHex4(reader, point)) return false;
    if (*point >= 0xDC00 && *point <= 0xDFFF) {
        reader.at = escapeAt;
        return Fail(reader, "an unpaired low surrogate");
    }
    // Outside the surrogate range the four digits are the code point itself. Past this line
    // `*point` is a high surrogate and needs a second escape. As an example, D83D then DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (*point < 0xD800 || *point > 0xDBFF) return true;
    if (reader.text.substr(reader.at, 2) != "\\u") {
        reader.at = escapeAt;
        return Fail(reader, "an unpaired high surrogate");
    }
    reader.at += 2;
    char32_t low = 0;
    if (!ReadHex4(reader, &low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
        reader.at = escapeAt;
        return Fail(reader, "an unpaired high surrogate");
    }
    *point = 0x10000 + ((*point - 0xD800) << 10) + (low - 0xDC00);
    return true;
}

// Whether `rest` is the start of one UTF-8 sequence that the text's end cut off.
bool CutUtf8(std::string_view rest) {
    const unsigned char lead = static_cast<unsigned char>(rest[0]);
    // The sequence length that the lead byte promises. 0 marks a byte that cannot begin a
    // sequence: a continuation byte, C0, C1, or F5 and above.
    const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || rest.size() >= length) return false;
    for (size_t i = 1; i < rest.size(); ++i) {
        if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
    }
    return true;
}

// Expects the cursor on the opening quote and leaves it after the closing one. `out` receives the
// decoded text, so names written with different escapes compare equal later.
bool ReadString(Reader& reader, std::string* out) {
    ++reader.at;  // the opening quote
    out->clear();
    for (;;) {
        if (AtEnd(reader)) return FailEnd(reader, "inside a string");
        const char c = reader.text[reader.at];
        if (c == '"') {
            ++reader.at;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return Fail(reader, "a control character inside a string");
        if (c == '\\') {
            ++reader.at;
            if (AtEnd(reader)) return FailEnd(reader, "inside a string");
            // The cursor moves past the escape letter here, which ReadUnicodeEscape and the
            // default case below both rely on when they step back two bytes to the backslash.
            const char escaped = reader.text[reader.at++];
            switch (escaped) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    char32_t point = 0;
                    if (!ReadUnicodeEscape(reader, &point)) return false;
                    AppendUtf8(point, *out);
                    break;
                }
                default:
                    reader.at -= 2;
                    return Fail(reader, "an unknown escape \\" + std::string(1, escaped));
            }
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            *out += c;
            ++reader.at;
            continue;
        }
        // Bytes that are not UTF-8 decode to the replacement character; the character
        // itself, written out, is the only thing that may.
        size_t next = reader.at;
        const char32_t point = DecodeUtf8(reader.text, next);
        const std::string_view bytes = reader.text.substr(reader.at, next - reader.at);
        if (point == Replacement && bytes != "\xEF\xBF\xBD") {
            // The decoder reports a cut sequence and a wrong one alike, so the bytes are examined
            // again: E2 82 at the very end is a cut text, while E2 followed by a letter is not
            // UTF-8.
            if (CutUtf8(reader.text.substr(reader.at))) return FailEnd(reader, "inside a string");
            return Fail(reader, "bytes that are not UTF-8 inside a string");
        }
        *out += bytes;
        reader.at = next;
    }
}

// Called before the bracket is consumed, so the message points at the bracket that goes too deep.
// The limit bounds the recursion, and with it the stack that a hostile or broken text can use. A
// successful reader must lower `depth` again on its way out.
bool Enter(Reader& reader) {
    if (++reader.depth > JsonMaxDepth) {
        return Fail(reader, "arrays and objects nested deeper than " + std::to_string(JsonMaxDepth) + " levels");
    }
    return true;
}

bool ReadArray(Reader& reader, JsonValue* value) {
    if (!Enter(reader)) return false;
    ++reader.at;
    value->kind = JsonKind::Array;
    SkipSpace(reader);
    // The empty array is handled before the loop, because the loop demands a value each time
    // round. That also refuses a trailing comma: in "[1,]" ReadValue meets the ']' and fails.
    if (!AtEnd(reader) && reader.text[reader.at] == ']') {
        ++reader.at;
        --reader.depth;
        return true;
    }
    for (;;) {
        value->items.emplace_back();
        // The element is filled in place. The pointer stays good during the call, since the nested
        // read adds to the element's own lists and not to this one.
        if (!ReadValue(reader, &value->items.back())) return false;
        SkipSpace(reader);
        if (AtEnd(reader)) return FailEnd(reader, "inside an array");
        const char c = reader.text[reader.at++];
        if (c == ']') break;
        if (c != ',') {
            // Steps back onto the character just taken, so that the reported position is its own.
            --reader.at;
            return Fail(reader, "expected ',' or ']' in an array, found " + Shown(c));
        }
    }
    --reader.depth;
    return true;
}

bool ReadObject(Reader& reader, JsonValue* value) {
    if (!Enter(reader)) return false;
    ++reader.at;
    // Must be set before the loop: FindJsonMember returns null for anything but an object, and the
    // check for repeated names would then find nothing.
    value->kind = JsonKind::Object;
    SkipSpace(reader);
    if (!AtEnd(reader) && reader.text[reader.at] == '}') {
        ++reader.at;
        --reader.depth;
        return true;
    }
    for (;;) {
        SkipSpace(reader);
        if (AtEnd(reader)) return FailEnd(reader, "inside an object");
        // After a comma this also refuses a closing brace, so {"a":1,} is an error.
        if (reader.text[reader.at] != '"') {
            return Fail(reader, "expected a name in quotes in an object, found " + Shown(reader.text[reader.at]));
        }
        const size_t nameAt = reader.at;
        JsonMember member;
        if (!ReadString(reader, &member.name)) return false;
        if (FindJsonMember(*value, member.name)) {
            reader.at = nameAt;
            return Fail(reader, "the name \"" + member.name + "\" given twice in one object");
        }
        SkipSpace(reader);
        if (AtEnd(reader)) return FailEnd(reader, "inside an object");
        if (reader.text[reader.at] != ':') return Fail(reader, "expected ':' after a name, found " + Shown(reader.text[reader.at]));
        ++reader.at;
        if (!ReadValue(reader, &member.value)) return false;
        value->members.push_back(std::move(member));
        SkipSpace(reader);
        if (AtEnd(reader)) return FailEnd(reader, "inside an object");
        const char c = reader.text[reader.at++];
        if (c == '}') break;
        if (c != ',') {
            --reader.at;
            return Fail(reader, "expected ',' or '}' in an object, found " + Shown(c));
        }
    }
    --reader.depth;
    return true;
}

// Skips space before the value but not after it; the caller does that. The kind is set before the
// content is checked, so on failure `value` may be half filled, which ReadJson clears up.
bool ReadValue(Reader& reader, JsonValue* value) {
    SkipSpace(reader);
    if (AtEnd(reader)) return FailEnd(reader, "where a value should be");
    const char c = reader.text[reader.at];
    switch (c) {
        case '{': return ReadObject(reader, value);
        case '[': return ReadArray(reader, value);
        case '"':
            value->kind = JsonKind::String;
            return ReadString(reader, &value->text);
        case 't':
            value->kind = JsonKind::Boolean;
            value->boolean = true;
            return ReadLiteral(reader, "true");
        case 'f':
            value->kind = JsonKind::Boolean;
            value->boolean = false;
            return ReadLiteral(reader, "false");
        case 'n':
            value->kind = JsonKind::Null;
            return ReadLiteral(reader, "null");
        default:
            if (c == '-' || IsDigit(c)) return ReadNumber(reader, value);
            // A byte order mark ends up here too, as "unexpected byte 0xef": it is not skipped as
            // space.
            return Fail(reader, "unexpected " + Shown(c));
    }
}

}  // namespace

// On success `error` is left as it was, so callers must go by the return value. The tree holds its
// own copies of the characters and does not refer to `text` afterwards.
bool ReadJson(std::string_view text, JsonValue* value, std::string* error) {
    *value = JsonValue{};
    Reader reader{text, 0, 0, error};
    if (!ReadValue(reader, value)) {
        *value = JsonValue{};
        return false;
    }
    // Space may follow the value, but nothing else may: "1 2" fails at the '2'.
    SkipSpace(reader);
    if (!AtEnd(reader)) {
        Fail(reader, "more text after the value: " + Shown(text[reader.at]));
        *value = JsonValue{};
        return false;
    }
    return true;
}

// Returns null both for a missing name and for a value that is not an object. The pointer leads
// into `object` and is good only while that object lives unchanged.
const JsonValue* FindJsonMember(const JsonValue& object, std::string_view name) {
    if (object.kind != JsonKind::Object) return nullptr;
    for (const JsonMember& member : object.members) {
        if (member.name == name) return &member.value;
    }
    return nullptr;
}

// Accepts plain digits only, so "-0", "1.0" and "1e3" are refused even though their values are
// whole. `number` is written on success alone.
bool JsonWholeNumber(const JsonValue& value, uint64_t largest, uint64_t* number) {
    if (value.kind != JsonKind::Number || value.text.empty()) return false;
    uint64_t result = 0;
    for (const char c : value.text) {
        if (!IsDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests result * 10 + digit <= largest without computing it, so nothing overflows; the
        // first half keeps largest - digit from wrapping. With largest 255, "255" passes at its
        // last digit (25 against 250 / 10 = 25), and "256" fails (25 against 249 / 10 = 24).
        if (digit > largest || result > (largest - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *number = result;
    return true;
}

// The wording carries its own article, so that it fits into a sentence of a message.
const char* JsonKindText(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Boolean: return "true or false";
        case JsonKind::Number: return "a number";
        case JsonKind::String: return "a string";
        case JsonKind::Array: return "an array";
        case JsonKind::Object: return "an object";
    }
    return "a value";
}

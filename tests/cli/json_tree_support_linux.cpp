/*
 * Parses JSON text by recursive descent into a JsonTree and answers lookups on the result. One
 * cursor moves forward through the text: ReadValue picks a branch from the first character and
 * calls itself for members and items. A failure at any depth passes up as false, and ReadJson then
 * drops the partly filled tree. Numbers stay as text until Integer or Real converts them.
 */
#include "cli/json_tree_linux.h"

#include <cstdlib>

namespace {

struct Reader {
    const std::string& text;
    size_t at = 0;

    void SkipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    }

    // Leading white space is consumed even when the character does not match, so a false result
    // can still move the cursor.
    bool Take(char c) {
        SkipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    bool Word(const char* word, JsonTree::Kind kind, JsonTree* out) {
        const std::string w = word;
        if (text.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        out->kind = kind;
        out->text = kind == JsonTree::Bool ? w : "";
        return true;
    }

    bool ReadString(std::string* out) {
        if (!Take('"')) return false;
        while (at < text.size() && text[at] != '"') {
            // Steps over the backslash so that the next character is taken as it stands: a\"b
            // gives a"b, and the escaped quote does not end the string.
            if (text[at] == '\\' && at + 1 < text.size()) ++at;
            out->push_back(text[at++]);
        }
        return Take('"');
    }

    bool ReadValue(JsonTree* out) {
        SkipSpace();
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c == '{') {
            ++at;
            out->kind = JsonTree::Object;
            if (Take('}')) return true;
            do {
                std::pair<std::string, JsonTree> member;
                if (!ReadString(&member.first) || !Take(':') || !ReadValue(&member.second)) return false;
                out->members.push_back(std::move(member));
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at;
            out->kind = JsonTree::Array;
            if (Take(']')) return true;
            do {
                // The item is parsed in place; nested calls append only to that item's own
                // vectors, so the pointer to it stays valid.
                out->items.emplace_back();
                if (!ReadValue(&out->items.back())) return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"') {
            out->kind = JsonTree::String;
            return ReadString(&out->text);
        }
        if (c == 'n') return Word("null", JsonTree::Null, out);
        if (c == 't') return Word("true", JsonTree::Bool, out);
        if (c == 'f') return Word("false", JsonTree::Bool, out);
        const size_t from = at;
        while (at < text.size() && std::string("+-0123456789.eE").find(text[at]) != std::string::npos) ++at;
        // No number character here means no value: in [1,] the closing bracket ends up here and
        // fails the document.
        if (at == from) return false;
        out->kind = JsonTree::Number;
        out->text = text.substr(from, at - from);
        return true;
    }
};

}  // namespace

const JsonTree& JsonTree::operator[](const std::string& name) const {
    // Static, so the returned reference outlives the call and lookups can be chained through
    // absent names.
    static const JsonTree missing;
    for (const auto& [key, value] : members) {
        // With duplicate names, the first one in the document wins.
        if (key == name) return value;
    }
    return missing;
}

bool JsonTree::IsInteger() const {
    // Judged by spelling, not value: 1e3 is no integer, though Real gives 1000 for it.
    return kind == Number && text.find_first_of(".eE") == std::string::npos;
}

int64_t JsonTree::Integer() const { return IsInteger() ? strtoll(text.c_str(), nullptr, 10) : 0; }

double JsonTree::Real() const { return kind == Number ? strtod(text.c_str(), nullptr) : 0; }

JsonTree ReadJson(const std::string& text) {
    Reader reader{text};
    JsonTree tree;
    if (!reader.ReadValue(&tree)) return {};
    reader.SkipSpace();
    // Anything but white space after the value rejects the whole document, as in {} x.
    if (reader.at != text.size()) return {};
    return tree;
}

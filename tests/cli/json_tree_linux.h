// A JSON document read into a tree, for tests that look at a few fields of velmora-cli's
// summary. Enough of JSON for that summary: objects, arrays, strings without escapes
// beyond \" and \\, numbers, true, false, null.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JsonTree {
    enum Kind { Missing, Null, Bool, Number, String, Array, Object };
    Kind kind = Missing;
    std::string text;  // a string's value, a number's digits, "true" or "false"
    std::vector<JsonTree> items;
    std::vector<std::pair<std::string, JsonTree>> members;

    // The member of that name; one of kind Missing when there is none.
    const JsonTree& operator[](const std::string& name) const;
    bool IsInteger() const;
    int64_t Integer() const;  // 0 unless IsInteger()
    double Real() const;      // 0 unless a number
};

// The document, or a tree of kind Missing when `text` is not one JSON value alone.
JsonTree ReadJson(const std::string& text);

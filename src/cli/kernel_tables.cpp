/*
 * Turns the text of kernel tables into records and finds the mounts that hold a path. The parsers
 * cut the text into lines and fields first and unescape afterwards, so an escaped blank in a path
 * cannot split a field. Lines and fields are views into the caller's text, which must outlive
 * them; the records hold copies.
 */
#include "cli/kernel_tables.h"

#include <cstdint>

const std::string MountInfoPath = "/proc/self/mountinfo";
const std::string SwapsPath = "/proc/swaps";

namespace {

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

bool ParseUnsigned(std::string_view digits, uint32_t* value) {
    // Ten digits are enough for UINT32_MAX (4294967295) and cannot overflow the 64-bit sum, so the
    // range is checked once, after the loop.
    if (digits.empty() || digits.size() > 10) return false;
    uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// The slash after the point is required: "/mnt/a" contains "/mnt/a/x" but not "/mnt/ab". The root
// is handled apart because it already ends in that slash.
bool PointContains(const std::string& point, const std::string& path) {
    if (point == "/") return path.starts_with('/');
    return path == point || (path.starts_with(point) && path.size() > point.size() && path[point.size()] == '/');
}

}  // namespace

// Blank lines are kept so that an index still gives the line number for messages; a final newline
// adds no extra line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> Split(std::string_view line, std::string_view separators, bool keepEmpty) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    // start may equal the size: after a trailing separator this yields the last, empty field,
    // which keepEmpty then keeps or drops.
    while (start <= line.size()) {
        const size_t end = line.find_first_of(separators, start);
        const std::string_view field = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !field.empty()) fields.push_back(field);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

std::string Unescape(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands. "\040" becomes 0
        // * 64 + 4 * 8 + 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size() && IsOctal(text[i + 1]) && IsOctal(text[i + 2]) && IsOctal(text[i + 3])) {
            plain.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

bool ParseDeviceNumber(std::string_view text, DeviceNumber* number) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    // The major number is stored before the minor is parsed, so *number is meaningful only when
    // the result is true.
    return ParseUnsigned(text.substr(0, colon), &number->major) && ParseUnsigned(text.substr(colon + 1), &number->minor);
}

std::string NumberText(DeviceNumber number) {
    return std::to_string(number.major) + ":" + std::to_string(number.minor);
}

// Fields: id, parent, major:minor, root, mount point, options, optional fields..., "-",
// type, source, super options.
bool ParseMountInfo(const std::string& text, std::vector<Mount>* mounts, std::string* problem) {
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // Fields are found by position, so an empty one must keep its place.
        const std::vector<std::string_view> fields = Split(lines[i], " ", true);
        // Six fixed fields come first, then any number of optional ones. In "36 35 8:1 / /mnt rw -
        // ext4 /dev/sda1 rw" the dash is field 6, the type 7 and the source 8.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        Mount mount;
        // The size test comes first: it also catches a missing dash and a short line, so the
        // indexes after it stay in range.
        if (dash + 2 >= fields.size() || !ParseDeviceNumber(fields[2], &mount.device) || fields[4].empty()) {
            *problem = MountInfoPath + " line " + std::to_string(i + 1) + " is not understood";
            return false;
        }
        mount.root = Unescape(fields[3]);
        mount.point = Unescape(fields[4]);
        mount.type = std::string(fields[dash + 1]);
        mount.source = Unescape(fields[dash + 2]);
        // Left escaped: overlayfs escapes the commas and colons inside its layers' names.
        if (dash + 3 < fields.size()) mount.options = std::string(fields[dash + 3]);
        mounts->push_back(std::move(mount));
    }
    if (mounts->empty()) {
        *problem = MountInfoPath + " lists no mounts";
        return false;
    }
    return true;
}

// A header line, then: path, type ("partition" or "file"), size, used, priority.
bool ParseSwaps(const std::string& text, std::vector<SwapArea>* areas, std::string* problem) {
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || (i == 0 && lines[i].starts_with("Filename"))) continue;
        // Runs of blanks and tabs only pad the columns here, so empty fields are dropped.
        const std::vector<std::string_view> fields = Split(lines[i], " \t", false);
        if (fields.size() < 2) {
            *problem = SwapsPath + " line " + std::to_string(i + 1) + " is not understood";
            return false;
        }
        areas->push_back({Unescape(fields[0]), fields[1] == "file"});
    }
    // No areas at all is a valid answer, unlike an empty mount table.
    return true;
}

// Several mounts can share one point, and all of them are returned in table order: with "/",
// "/home" and "/home" again, "/home/u" gives the last two. The pointers lead into `mounts`, which
// must stay unchanged while they are used.
std::vector<const Mount*> MountsHolding(const std::vector<Mount>& mounts, const std::string& path) {
    std::vector<const Mount*> holding;
    size_t longest = 0;
    for (const Mount& mount : mounts) {
        if (!PointContains(mount.point, path)) continue;
        if (holding.empty() || mount.point.size() > longest) {
            holding.clear();
            longest = mount.point.size();
        }
        if (mount.point.size() == longest) holding.push_back(&mount);
    }
    return holding;
}

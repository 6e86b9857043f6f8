/*
 * Builds a multipart/form-data body in memory the caller provides. MultipartRoom gives the size to
 * set aside, ChooseBoundary finds a delimiter that is absent from the data, and WriteMultipartBody
 * lays the parts out with it. All three must be given the same parts, and all take a part's size
 * from PartLength, so that room, search and copy agree.
 */
#include "crash/multipart_body.h"

#include <cstring>
#include <string_view>

namespace {

// A null pointer or a negative length counts as an empty part, which is still written with its
// headers.
size_t PartLength(const FormPart& part) {
    return part.data != nullptr && part.length > 0 ? static_cast<size_t>(part.length) : 0;
}

void DrawBoundary(int (*next)(), char* boundary) {
    for (size_t i = 0; i < BoundaryLength; ++i) {
        // The unsigned cast keeps a negative draw in range: -1 becomes 4294967295, whose remainder
        // 21 gives 'v'.
        boundary[i] = static_cast<char>('a' + static_cast<unsigned>(next()) % 26u);
    }
    boundary[BoundaryLength] = 0;
}

bool DataContains(const FormPart& part, const char* boundary) {
    const size_t length = PartLength(part);
    // Adding on the left avoids a subtraction that would wrap for data shorter than the boundary.
    for (size_t offset = 0; offset + BoundaryLength <= length; ++offset) {
        if (memcmp(part.data + offset, boundary, BoundaryLength) == 0) return true;
    }
    return false;
}

// Appends to a fixed block and stops at its end; the body carries no terminator.
struct BodyWriter {
    uint8_t* out;
    size_t capacity;
    size_t length;

    void Put(const void* bytes, size_t count) {
        // Cannot wrap, because the clamp below never lets length pass capacity.
        const size_t room = capacity - length;
        if (count > room) count = room;
        if (count > 0) memcpy(out + length, bytes, count);
        length += count;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
};

}  // namespace

void ChooseBoundary(const FormPart* parts, int count, int (*next)(), char* boundary) {
    // A delimiter line inside a part's data would end the part early at the server, so
    // every part is checked against the boundary that is finally used.
    for (;;) {
        DrawBoundary(next, boundary);
        bool clash = false;
        for (int i = 0; i < count && !clash; ++i) clash = DataContains(parts[i], boundary);
        if (!clash) return;
    }
}

size_t MultipartRoom(const FormPart* parts, int count) {
    size_t room = 0;
    for (int i = 0; i < count; ++i) room += 1024 + PartLength(parts[i]);
    return room;
}

size_t WriteMultipartBody(const FormPart* parts, int count, const char* boundary, uint8_t* out, size_t capacity) {
    // A null block gets capacity 0, so nothing is copied and the returned length is 0.
    BodyWriter body{out, out != nullptr ? capacity : 0, 0};
    for (int i = 0; i < count; ++i) {
        const FormPart& part = parts[i];
        body.Put("--");
        body.Put(boundary);
        body.Put("\r\nContent-Disposition: form-data; name=\"");
        body.Put(part.name != nullptr ? part.name : "");
        if (part.fileName != nullptr) {
            body.Put("\"; filename=\"");
            body.Put(part.fileName);
        }
        body.Put("\"\r\n");
        if (part.contentType != nullptr) {
            body.Put("Content-Type: ");
            body.Put(part.contentType);
            body.Put("\r\n");
        }
        body.Put("\r\n");
        body.Put(part.data, PartLength(part));
        body.Put("\r\n");
    }
    body.Put("--");
    body.Put(boundary);
    body.Put("--\r\n");
    return body.length;
}

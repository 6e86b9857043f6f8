// The crash upload's multipart/form-data body. Portable: the random source and the
// memory are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

struct FormPart {
    const char* name;
    const char* fileName;     // null: no file name
    const char* contentType;  // null: no Content-Type line
    const uint8_t* data;
    int32_t length;
};

inline constexpr size_t BoundaryLength = 16;

// Draws 16 lower-case letters ('a' + next() % 26 each) into `boundary` (17 bytes,
// terminated), and draws again until no part's data contains it.
void ChooseBoundary(const FormPart* parts, int count, int (*next)(), char* boundary);

// Bytes to set aside for the body: 1024 per part plus the parts' data.
size_t MultipartRoom(const FormPart* parts, int count);

// Lays the parts and the closing line out into `out`; returns the body's length.
// Never writes past `capacity`; a body that does not fit is cut.
size_t WriteMultipartBody(const FormPart* parts, int count, const char* boundary, uint8_t* out, size_t capacity);

// A file in the temporary folder that lives as long as the object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class FilledTempFile {
public:
    // Creates the file with `size` bytes, each byte taken from `fill` (repeated).
    FilledTempFile(int64_t size, const std::vector<uint8_t>& fill);
    ~FilledTempFile();
    FilledTempFile(const FilledTempFile&) = delete;
    FilledTempFile& operator=(const FilledTempFile&) = delete;

    const std::wstring& path() const { return path_; }
    std::vector<uint8_t> Contents() const;

private:
    std::wstring path_;
};

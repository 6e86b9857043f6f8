// A file in the temporary folder that lives as long as the object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TempFile {
public:
    // Creates the file with `size` bytes, each byte taken from `fill` (repeated).
    TempFile(int64_t size, const std::vector<uint8_t>& fill);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::wstring& path() const { return path_; }
    std::vector<uint8_t> Contents() const;

private:
    std::wstring path_;
};

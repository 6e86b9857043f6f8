/*
 * Makes a temporary file filled with a repeating byte pattern, reads it back whole and deletes it
 * with the object. Only the path is kept between calls: Contents and the destructor reach the file
 * by name.
 */
#include "shared/temp_file_win.h"

FilledTempFile::FilledTempFile(int64_t size, const std::vector<uint8_t>& fill) {
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // With 0 as the number the call also creates the empty file, which is why CREATE_ALWAYS below
    // replaces an existing one.
    GetTempFileNameW(folder, L"vel", 0, name);
    path_ = name;
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<uint8_t> chunk(1 << 20);
    for (int64_t written = 0; written < size;) {
        const DWORD n = static_cast<DWORD>(size - written < static_cast<int64_t>(chunk.size()) ? size - written
                                                                                               : chunk.size());
        // Indexing by file offset keeps the pattern unbroken across chunks: with 3 fill bytes, the
        // second chunk starts at 1048576 % 3 = 1. An empty fill gives zeros.
        for (DWORD i = 0; i < n; ++i) chunk[i] = fill.empty() ? 0 : fill[static_cast<size_t>(written + i) % fill.size()];
        DWORD done = 0;
        WriteFile(file, chunk.data(), n, &done, nullptr);
        written += n;
    }
    CloseHandle(file);
}

FilledTempFile::~FilledTempFile() { DeleteFileW(path_.c_str()); }

std::vector<uint8_t> FilledTempFile::Contents() const {
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - done < (1u << 24) ? bytes.size() - done : (1u << 24));
        if (!ReadFile(file, bytes.data() + done, want, &n, nullptr) || n == 0) break;
        done += n;
    }
    CloseHandle(file);
    return bytes;
}

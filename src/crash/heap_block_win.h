// A block of the process heap, for code that runs inside the crash filter, where the C++
// run-time's heap may be the thing that broke.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Frees its block once, when it goes. Move-only: a copy would free the block twice. An
// empty block (no memory, or given up) holds null.
class HeapBlock {
public:
    HeapBlock() = default;
    explicit HeapBlock(size_t bytes) : data_(static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes))) {}
    ~HeapBlock() { Free(); }

    HeapBlock(HeapBlock&& other) noexcept : data_(other.Release()) {}
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            Free();
            data_ = other.Release();
        }
        return *this;
    }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;

    uint8_t* data() const { return data_; }

    // False, with the block unchanged, when there is no memory for the new size.
    bool Resize(size_t bytes) {
        void* grown = data_ ? HeapReAlloc(GetProcessHeap(), 0, data_, bytes) : HeapAlloc(GetProcessHeap(), 0, bytes);
        if (!grown) return false;
        data_ = static_cast<uint8_t*>(grown);
        return true;
    }

    // Gives the block up unfreed, to an owner that frees it with HeapFree.
    uint8_t* Release() {
        uint8_t* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    void Free() {
        if (data_) HeapFree(GetProcessHeap(), 0, data_);
        data_ = nullptr;
    }

    uint8_t* data_ = nullptr;
};

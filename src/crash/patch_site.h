// Where the 14-byte jump that makes SetUnhandledExceptionFilter ineffective may go.
// A system library may export the function as a short stub that only jumps on to
// another library; 14 bytes written over a stub shorter than that would overwrite
// whatever follows it, possibly the next function. So the jump goes over the stub only
// when the stub and the padding after it hold 14 bytes, and otherwise over the function
// the stub jumps to. Portable: the caller passes the code bytes it read.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t PatchLength = 14;

// The decoded start of the code at an entry.
struct EntryStub {
    bool isStub;           // the code only jumps on (after optional no-op instructions)
    size_t length;         // bytes of the stub's instructions
    bool targetInMemory;   // the target is read from `targetOrSlot` (jmp [rip+d]); else it is targetOrSlot itself
    uint64_t targetOrSlot;
};

// `code` holds PatchLength bytes read at `address`.
EntryStub ReadEntryStub(const uint8_t* code, uint64_t address);

// True when the 14-byte jump fits over the code at the entry without touching anything
// but the stub and its padding (int3 or nop bytes), or when the entry is not a stub.
bool JumpFitsAtEntry(const uint8_t* code, const EntryStub& stub);

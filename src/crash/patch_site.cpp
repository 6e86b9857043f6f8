/*
 * Decodes the first PatchLength bytes of an entry to tell whether they only jump elsewhere, and
 * whether a 14-byte jump may replace them. JumpFitsAtEntry relies on the stub length found by
 * ReadEntryStub, so both must be given the same bytes.
 */
#include "crash/patch_site.h"

#include <cstring>

namespace {

int32_t Displacement(const uint8_t* at) {
    int32_t value;
    // Copied, since an operand inside an instruction need not be aligned.
    memcpy(&value, at, sizeof value);
    return value;
}

// lea rsp, [rsp+0]: the 8-byte no-op some system libraries put before a stub's jump.
const uint8_t LongNop[8] = {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00};

}  // namespace

EntryStub ReadEntryStub(const uint8_t* code, uint64_t address) {
    size_t at = 0;
    for (;;) {
        if (at + sizeof LongNop <= PatchLength && memcmp(code + at, LongNop, sizeof LongNop) == 0) {
            at += sizeof LongNop;
        } else if (at < PatchLength && code[at] == 0x90) {
            at += 1;
        } else {
            break;
        }
    }
    const size_t rest = PatchLength - at;
    const uint8_t* op = code + at;
    // jmp qword [rip+d32], with or without a REX.W prefix
    if (rest >= 6 && op[0] == 0xFF && op[1] == 0x25) {
        const size_t end = at + 6;
        // The displacement counts from the end of the instruction: for a jump at 0x1000 with
        // displacement 0x10, the slot is 0x1016.
        return {true, end, true, address + end + static_cast<int64_t>(Displacement(op + 2))};
    }
    if (rest >= 7 && op[0] == 0x48 && op[1] == 0xFF && op[2] == 0x25) {
        const size_t end = at + 7;
        return {true, end, true, address + end + static_cast<int64_t>(Displacement(op + 3))};
    }
    // jmp rel32
    if (rest >= 5 && op[0] == 0xE9) {
        const size_t end = at + 5;
        return {true, end, false, address + end + static_cast<int64_t>(Displacement(op + 1))};
    }
    return {false, 0, false, 0};
}

bool JumpFitsAtEntry(const uint8_t* code, const EntryStub& stub) {
    if (!stub.isStub) return true;
    // A bare 5-byte jump needs nine padding bytes after it.
    for (size_t i = stub.length; i < PatchLength; ++i) {
        if (code[i] != 0xCC && code[i] != 0x90) return false;
    }
    return true;
}

/*
 * Locates a module in another process, reads its PE headers from that process's memory to choose a
 * data address, and starts a remote thread there. Each lookup returns 0 on failure, and the caller
 * stops at the first 0, so no thread is created without a resolved address. The headers are read
 * with the 64-bit layout.
 */
#include "e2e/fault_injection_support_win.h"

#include <tlhelp32.h>

#include <cwchar>

namespace {

uintptr_t ModuleBase(DWORD processId, const wchar_t* moduleName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    MODULEENTRY32W entry{};
    // Module32FirstW fails unless the structure's size is set first.
    entry.dwSize = sizeof(entry);
    uintptr_t base = 0;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szModule, moduleName) == 0) {
            base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
            break;
        }
    }
    CloseHandle(snapshot);
    return base;
}

template <typename T>
bool ReadRemote(HANDLE process, uintptr_t address, T* value) {
    // A short read counts as failure, so a partly filled header is not used.
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<const void*>(address), value, sizeof(T), &got) &&
           got == sizeof(T);
}

// The middle of the first section that is initialised data and not executable.
uintptr_t DataAddress(HANDLE process, uintptr_t base) {
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!ReadRemote(process, base, &dos) || !ReadRemote(process, base + dos.e_lfanew, &nt)) return 0;
    // The section table follows the optional header, whose length comes from the file header, not
    // from sizeof.
    const uintptr_t sections =
        base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section{};
        if (!ReadRemote(process, sections + i * sizeof(section), &section)) return 0;
        const DWORD flags = section.Characteristics;
        if ((flags & IMAGE_SCN_CNT_INITIALIZED_DATA) && !(flags & IMAGE_SCN_MEM_EXECUTE) &&
            section.Misc.VirtualSize >= 64) {
            // Rounded down to 16 bytes: a size of 0x1234 gives 0x91A, then 0x910. The 64-byte
            // minimum keeps the offset at 32 or more.
            return base + section.VirtualAddress + (section.Misc.VirtualSize / 2 & ~uintptr_t{15});
        }
    }
    return 0;
}

}  // namespace

uintptr_t StartFaultingThread(HANDLE process, DWORD processId, const wchar_t* moduleName) {
    const uintptr_t base = ModuleBase(processId, moduleName);
    if (!base) return 0;
    const uintptr_t address = DataAddress(process, base);
    if (!address) return 0;
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(address),
                                       nullptr, 0, nullptr);
    if (!thread) return 0;
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return address;
}

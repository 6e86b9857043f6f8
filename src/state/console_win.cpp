#include "state/console_win.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "state/app_state_win.h"

namespace {

// Puts one C stream on a standard handle, opening the console device where the
// process has no usable handle of that kind.
void RedirectStream(DWORD stdHandle, const wchar_t* device, DWORD access, DWORD share, const wchar_t* mode,
                    FILE* stream) {
    HANDLE handle = GetStdHandle(stdHandle);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE) {
        handle = CreateFileW(device, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_TEXT);
    if (descriptor < 0) return;
    FILE* opened = _wfdopen(descriptor, mode);
    if (!opened) return;
    *stream = *opened;
    setvbuf(stream, nullptr, _IONBF, 0);
}

// The handle under the C stream stdout, which start-up may have put on a console device
// that is not the process's standard handle.
HANDLE StandardOutput() {
    const int descriptor = _fileno(stdout);
    HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
    // The run-time reports a stream without a handle as -1, newer ones also as -2.
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || handle == reinterpret_cast<HANDLE>(-2)) {
        handle = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    return handle;
}

void WriteToConsole(HANDLE console, const std::wstring& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(text.size() - done);
        if (!WriteConsoleW(console, text.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

void WriteToFile(HANDLE file, const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

}  // namespace

void SetUpConsole() {
    using AttachConsoleFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32");
    auto attach = kernel32 ? reinterpret_cast<AttachConsoleFn>(
                                 reinterpret_cast<void*>(GetProcAddress(kernel32, "AttachConsole")))
                           : nullptr;
    // Output already redirected into a file or a pipe is where the caller reads the run's
    // line: a console made now would only open a window, and may take the standard
    // handles over from the redirection.
    const DWORD outputType = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool outputRedirected = outputType == FILE_TYPE_DISK || outputType == FILE_TYPE_PIPE;
    if ((!attach || !attach(ATTACH_PARENT_PROCESS)) && !outputRedirected) {
        if (AllocConsole()) appState.consoleAllocated = true;
    }
    RedirectStream(STD_OUTPUT_HANDLE, L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, L"w", stdout);
    RedirectStream(STD_INPUT_HANDLE, L"CONIN$", GENERIC_READ, FILE_SHARE_READ, L"r", stdin);
    RedirectStream(STD_ERROR_HANDLE, L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, L"w", stderr);
}

void PrintConsoleLine(const wchar_t* text) {
    // Whatever went through the C stream before comes first.
    fflush(stdout);
    const HANDLE output = StandardOutput();
    if (output == INVALID_HANDLE_VALUE || output == nullptr) return;
    // The C stream's text mode stops wide output at the first character outside ASCII, so
    // the line bypasses it.
    std::wstring line(text);
    line += L"\r\n";
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteToConsole(output, line);
    } else {
        WriteToFile(output, line);
    }
}

// Runs velmora.exe as a user would and finds its windows from outside the process.
#pragma once

#include <windows.h>

#include <string>

// A started copy of the program; ends it (if still running) when destroyed.
class ProgramRun {
  public:
    explicit ProgramRun(const std::wstring& arguments);
    // With its standard output (and error) redirected into the file `outputPath`, as a
    // caller of an unattended run would.
    ProgramRun(const std::wstring& arguments, const std::wstring& outputPath);
    // The same, of the program file at `programPath` (a copy of it elsewhere).
    ProgramRun(const std::wstring& programPath, const std::wstring& arguments, const std::wstring& outputPath);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    // The first visible top-level window of the program whose caption is exactly `caption`.
    HWND WaitForWindow(const wchar_t* caption, DWORD timeoutMs) const;
    // Exit code, or STILL_ACTIVE when the program did not end in time.
    DWORD WaitForExit(DWORD timeoutMs) const;
    DWORD threadId() const { return process_.dwThreadId; }
    DWORD processId() const { return process_.dwProcessId; }
    HANDLE process() const { return process_.hProcess; }

  private:
    void Start(const std::wstring& programPath, const std::wstring& arguments, HANDLE output);
    PROCESS_INFORMATION process_{};
};

std::wstring WindowText(HWND window);
std::wstring ProgramPath();

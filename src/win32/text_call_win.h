// Text calls that pass UTF-16 to the system through its wide entry points where they
// exist and through the narrow ones (converted with narrowCodePage) where they do not.
#pragma once

#include <windows.h>

#include <cstdint>

using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using CreateDialogParamWFn = HWND(WINAPI*)(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM);
using SendMessageWFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// Null where the wide form could not be found; the narrow form is used then.
struct WideEntryPoints {
    ShellExecuteWFn shellExecute;
    GetFileVersionInfoSizeWFn versionInfoSize;
    GetFileVersionInfoWFn versionInfo;
    CreateDialogParamWFn createDialogParam;
    SendMessageWFn sendMessage;
};

// Written once by TextCallInit, read-only afterwards; but shell32 is loaded at the first
// shell call, not at start (it brings five more DLLs with it), so ShellExecuteW is looked
// up by that call, once, on the window's thread.
struct TextCallState {
    WideEntryPoints wideEntryPoints;
    bool shellExecuteLookedUp;
    int32_t narrowCodePage;
    LCID userLocale;
};

extern TextCallState textCallState;

void TextCallInit();
LRESULT TextSendMessage(HWND window, UINT message, const wchar_t* text);
void TextGetWindowText(HWND window, wchar_t* buffer, int capacity);
HWND TextCreateDialog(HINSTANCE instance, int dialogId, HWND owner, DLGPROC procedure);
DWORD TextVersionInfoSize(const wchar_t* path);
BOOL TextVersionInfo(const wchar_t* path, DWORD size, void* data);
// `parameters` may be null: the file is started (or opened) without any.
intptr_t TextShellExecute(const wchar_t* verb, const wchar_t* file, int show, const wchar_t* parameters = nullptr);

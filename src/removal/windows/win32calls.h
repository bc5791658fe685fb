#pragma once

// The calls the Win32 file layer opens files, moves bytes and tells files apart with, and the one
// it waits with, behind a table of function pointers so that tests can see the names it opens,
// force the failures a real disk rarely shows (a file held open for a moment, short or stalled
// writes, read errors, an error that shows only at close, file ids of 0 or none at all) and let
// the waits pass without a clock.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvani::win32 {

/// The calls the file layer goes through; each has the signature and GetLastError contract of
/// the Win32 call it is named after. The layer never passes an OVERLAPPED structure.
struct SystemCalls
{
    BOOL(WINAPI *readFile)(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED);
    BOOL(WINAPI *writeFile)(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED);
    BOOL(WINAPI *closeHandle)(HANDLE file);
    BOOL(WINAPI *getFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
    BOOL(WINAPI *getFileInformationByHandleEx)
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
    HANDLE(WINAPI *createFileW)
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE templateFile);
    /// Waits \p milliseconds, as Sleep does, while an open is tried again.
    void(WINAPI *sleep)(DWORD milliseconds);
    /// Puts a new output in place of the old one; the save passes MOVEFILE_REPLACE_EXISTING.
    BOOL(WINAPI *moveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

} // namespace korvani::win32

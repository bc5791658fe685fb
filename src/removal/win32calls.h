#pragma once

// The calls the Win32 file layer opens files, moves bytes and tells files apart with, behind a
// table of function pointers so that tests can see the names it opens and force the failures a
// real disk rarely shows (short or stalled writes, read errors, an error that shows only at
// close, file ids of 0 or none at all).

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
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

} // namespace korvani::win32

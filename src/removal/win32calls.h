#pragma once

// The calls the Win32 file layer moves bytes with, behind a table of function pointers so that
// tests can force the failures a real disk rarely shows (short or stalled writes, read errors).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvani::win32 {

/// The calls the file layer goes through; each has the signature and GetLastError contract of
/// ReadFile and WriteFile. The layer never passes an OVERLAPPED structure.
struct SystemCalls
{
    BOOL(WINAPI *readFile)(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED);
    BOOL(WINAPI *writeFile)(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED);
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

} // namespace korvani::win32

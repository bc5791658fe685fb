#pragma once

// The calls the Win32 file layer opens files, moves bytes, reserves room, carries an earlier
// output's security and attributes over and tells files apart with, and the one it waits with,
// behind a table of function pointers so that tests can see the names it opens and what it hands
// the system, force the failures a real disk rarely shows (a file held open for a moment, short
// or stalled writes, read errors, a full disk, a failing flush, an error that shows only at
// close, file ids of 0 or none at all, an ACL that cannot be read or given) and let the waits
// pass without a clock.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>

namespace korvani::win32 {

/// The calls the file layer goes through; each has the signature and GetLastError contract of
/// the Win32 call it is named after. The layer never passes an OVERLAPPED structure.
struct SystemCalls
{
    BOOL(WINAPI *readFile)(HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED);
    BOOL(WINAPI *writeFile)(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED);
    BOOL(WINAPI *closeHandle)(HANDLE file);
    BOOL(WINAPI *getFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
    /// Also asked for FileAttributeTagInfo, of a handle that does not follow a reparse point.
    BOOL(WINAPI *getFileInformationByHandleEx)
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
    /// Every open of the chosen file and of the output, and the creation of a new output, then
    /// with the security it is to carry.
    HANDLE(WINAPI *createFileW)
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
     DWORD flags, HANDLE templateFile);
    /// Waits \p milliseconds, as Sleep does, while an open is tried again.
    void(WINAPI *sleep)(DWORD milliseconds);
    /// Puts a new output in place of the old one; the save passes MOVEFILE_REPLACE_EXISTING and
    /// MOVEFILE_WRITE_THROUGH.
    BOOL(WINAPI *moveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
    /// Sends what was written to the disk before a new output takes its name, or before an
    /// output written in place is closed.
    BOOL(WINAPI *flushFileBuffers)(HANDLE file);
    /// Cuts an output written in place where its new content ends.
    BOOL(WINAPI *setEndOfFile)(HANDLE file);
    /// Reserves the output's room (FileAllocationInfo) and gives a new output the earlier one's
    /// attributes (FileBasicInfo).
    BOOL(WINAPI *setFileInformationByHandle)
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size);
    /// Reads the earlier output's owner and DACL; what it hands out is freed with LocalFree.
    DWORD(WINAPI *getSecurityInfo)
    (HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID *owner, PSID *group,
     PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor);
    /// Tells whether the earlier output's volume keeps ACLs (FILE_PERSISTENT_ACLS).
    BOOL(WINAPI *getVolumeInformationByHandleW)
    (HANDLE file, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial, LPDWORD longestName,
     LPDWORD flags, LPWSTR fileSystemName, DWORD fileSystemNameSize);
    /// The room left in the output's folder, for the caller (quotas included).
    BOOL(WINAPI *getDiskFreeSpaceExW)
    (LPCWSTR folder, PULARGE_INTEGER freeForCaller, PULARGE_INTEGER total, PULARGE_INTEGER free);
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

} // namespace korvani::win32

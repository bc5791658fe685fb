#pragma once

// What the pieces of the Win32 file layer share: handles as File keeps them, error texts, opening
// without sharing while another program briefly holds a file, paths as CreateFileW needs them,
// and the identity and stamp of an open file. Private to src/removal/windows.

#include "removal/fileio.h"
#include "text/wtf8.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace korvani::fileio::win32parts {

// ReadFile and WriteFile take 32-bit sizes; a gigabyte per call keeps well clear of that limit.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// The value File keeps for "no handle"; INVALID_HANDLE_VALUE is the same bit pattern.
constexpr std::intptr_t kNoHandle = -1;

// Defender, the search indexer and sync clients open a fresh file for a moment after it was
// written or downloaded. A sharing or lock violation is therefore tried again, after waits that
// start short and grow, until a second has been waited in all; a program that keeps the file open
// longer still makes the open fail.
constexpr DWORD kRetryWindowMs = 1000;
constexpr DWORD kFirstWaitMs = 5;
constexpr DWORD kLongestWaitMs = 100;

/// The handle that File keeps as \p handle.
inline HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

/// The system's error \p error as a developer reads it: its number and its text.
std::string errorText(DWORD error);

/// CreateFileW with no sharing, tried again while another program (a virus scanner, the
/// indexer, a sync client) holds the file for a moment, up to a second in all. Returns the
/// handle, or INVALID_HANDLE_VALUE with the last call's error in \p error.
HANDLE openUnshared(const std::wstring &name, DWORD access, DWORD disposition, DWORD flags,
                    DWORD &error);

/// What a failed open says: held by another program, or the system's text.
std::string openFailureText(DWORD error);

/// \p wide, cleaned up and given the \\?\ prefix where it is too long for CreateFileW without.
std::wstring withLongPathPrefix(std::wstring wide);

/// The path as CreateFileW needs it: the units its WTF-8 stands for, so that a name holding a lone
/// surrogate, which NTFS allows, opens that file and no sibling. A path that cannot name a file
/// (empty, not WTF-8, holding a NUL that would cut it short) fails with Failure rather than open
/// some other file.
template <class Failure> std::wstring widePath(const std::string &path)
{
    if (path.empty()) {
        throw Failure(path, "empty path");
    }
    if (path.find('\0') != std::string::npos) {
        throw Failure(path, "the path holds a NUL character");
    }
    const std::optional<std::u16string> units = wtf8::toUtf16(path);
    if (!units) {
        throw Failure(path, "the path is not valid WTF-8");
    }
    return withLongPathPrefix(std::wstring(units->begin(), units->end()));
}

/// Why an open handle is not one to load from or save to: only files on a disk, not folders,
/// devices, consoles or pipes. Empty when it is fine.
std::string notADiskFile(HANDLE handle);

/// Which file \p handle is.
FileIdentity identityOf(HANDLE handle);

/// What the file \p handle looked like just now; unknown when the system cannot tell.
FileStamp stampOf(HANDLE handle);

} // namespace korvani::fileio::win32parts

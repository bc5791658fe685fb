#include "removal/windows/fileparts.h"
#include "removal/windows/win32calls.h"
#include "text/systemtext.h"

#include <algorithm>
#include <cstring>

namespace korvani::fileio::win32parts {

std::string errorText(DWORD error)
{
    std::string text = "system error " + std::to_string(error);
    if (const std::string described = win32::systemText(error); !described.empty()) {
        text += " (" + described + ")";
    }
    return text;
}

// CreateFileW with no sharing, tried again while another program holds the file. Returns the
// handle, or INVALID_HANDLE_VALUE with the last call's error in \p error.
HANDLE openUnshared(const std::wstring &name, DWORD access, DWORD disposition, DWORD flags,
                    DWORD &error)
{
    const win32::SystemCalls &calls = win32::systemCalls();
    DWORD waited = 0;
    DWORD wait = kFirstWaitMs;
    for (;;) {
        const HANDLE handle =
            calls.createFileW(name.c_str(), access, 0, nullptr, disposition, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return handle;
        }
        error = ::GetLastError();
        const bool heldElsewhere =
            error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!heldElsewhere || waited >= kRetryWindowMs) {
            return INVALID_HANDLE_VALUE;
        }
        const DWORD step = std::min(wait, kRetryWindowMs - waited);
        calls.sleep(step);
        waited += step;
        wait = std::min(wait * 2, kLongestWaitMs);
    }
}

std::string openFailureText(DWORD error)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return "held open by another program";
    }
    return errorText(error);
}

// CreateFileW refuses names of MAX_PATH characters or more unless they carry the \\?\ prefix,
// which also turns off the clean-up Windows does to a name (slashes, "..", trailing dots); so a
// long name is cleaned up here first and then prefixed. Shorter names go through as they are.
std::wstring withLongPathPrefix(std::wstring wide)
{
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0 || needed <= MAX_PATH) {
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) {
        return full;
    }
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// Why an open handle is not one to load from or save to: only files on a disk, not folders,
// devices, consoles or pipes. Empty when it is fine.
std::string notADiskFile(HANDLE handle)
{
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        const DWORD error = ::GetLastError();
        return type == FILE_TYPE_UNKNOWN && error != NO_ERROR ? errorText(error)
                                                              : "not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return errorText(::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "a folder";
    }
    return {};
}

FileIdentity identityOf(HANDLE handle)
{
    // The 128-bit id, where the system has it (Windows 8 and later): on ReFS the 64-bit index
    // is not unique. On NTFS both are the same number, so either names a file alike.
    FILE_ID_INFO id{};
    if (win32::systemCalls().getFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t half[2] = {};
        static_assert(sizeof half == sizeof id.FileId.Identifier);
        std::memcpy(half, id.FileId.Identifier, sizeof half);
        const FileIdentity identity = FileIdentity::of(id.VolumeSerialNumber, half[0], half[1]);
        if (identity.known) {
            return identity;
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::systemCalls().getFileInformationByHandle(handle, &info)) {
        return {};
    }
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return FileIdentity::of(info.dwVolumeSerialNumber, index);
}

FileStamp stampOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!win32::systemCalls().getFileInformationByHandle(handle, &info)) {
        return {};
    }
    auto ticks = [](std::uint64_t high, std::uint64_t low) {
        return static_cast<std::int64_t>((high << 32) | low) * 100; // 100 ns ticks
    };
    FileStamp stamp{(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    ticks(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
                    0, info.nNumberOfLinks, true};
    // FAT keeps no change time: the write time stands in for it there.
    FILE_BASIC_INFO basic{};
    stamp.changed = win32::systemCalls().getFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                                                      sizeof basic) &&
                            basic.ChangeTime.QuadPart != 0
                        ? basic.ChangeTime.QuadPart * 100
                        : stamp.modified;
    return stamp;
}

} // namespace korvani::fileio::win32parts

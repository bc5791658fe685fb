#include "removal/fileio.h"
#include "removal/errors.h"
#include "removal/windows/win32calls.h"
#include "text/systemtext.h"
#include "text/wtf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace korvani::win32 {

namespace {
const SystemCalls kRealCalls{&::ReadFile,
                             &::WriteFile,
                             &::CloseHandle,
                             &::GetFileInformationByHandle,
                             &::GetFileInformationByHandleEx,
                             &::CreateFileW,
                             &::Sleep,
                             &::MoveFileExW};
SystemCalls g_calls = kRealCalls;
} // namespace

SystemCalls &systemCalls() noexcept
{
    return g_calls;
}

const SystemCalls &realSystemCalls() noexcept
{
    return kRealCalls;
}

} // namespace korvani::win32

namespace korvani::fileio {

namespace {

// ReadFile and WriteFile take 32-bit sizes; a gigabyte per call keeps well clear of that limit.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// The value File keeps for "no handle"; INVALID_HANDLE_VALUE is the same bit pattern.
constexpr std::intptr_t kNoHandle = -1;

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::string errorText(DWORD error)
{
    std::string text = "system error " + std::to_string(error);
    if (const std::string described = win32::systemText(error); !described.empty()) {
        text += " (" + described + ")";
    }
    return text;
}

// Defender, the search indexer and sync clients open a fresh file for a moment after it was
// written or downloaded. A sharing or lock violation is therefore tried again, after waits that
// start short and grow, until a second has been waited in all; a program that keeps the file open
// longer still makes the open fail.
constexpr DWORD kRetryWindowMs = 1000;
constexpr DWORD kFirstWaitMs = 5;
constexpr DWORD kLongestWaitMs = 100;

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

// The path as CreateFileW needs it: the units its WTF-8 stands for, so that a name holding a lone
// surrogate, which NTFS allows, opens that file and no sibling. A path that cannot name a file
// (empty, not WTF-8, holding a NUL that would cut it short) fails with Failure rather than open
// some other file.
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

// True when the name \p wide is a link the user made (a symbolic link or a junction), which is
// looked at itself rather than followed.
bool isLink(const std::wstring &wide)
{
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

File::File(std::intptr_t handle, std::string path) noexcept
    : m_handle(handle), m_path(std::move(path))
{
}

File::File(File &&other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_replacing(other.m_replacing),
      m_temporary(std::move(other.m_temporary)), m_replaced(other.m_replaced)
{
    other.m_handle = kNoHandle;
    other.m_replacing = false;
    other.m_temporary.clear();
    other.m_replaced = kNoHandle;
}

File::~File()
{
    if (m_handle != kNoHandle) {
        // Only paths that have failed already get here: whatever the close says changes nothing.
        win32::systemCalls().closeHandle(handleOf(m_handle));
    }
    discardTemporary();
    if (m_replaced != kNoHandle) {
        ::CloseHandle(handleOf(m_replaced));
    }
}

void File::discardTemporary() noexcept
{
    if (!m_temporary.empty()) {
        if (const std::optional<std::u16string> units = wtf8::toUtf16(m_temporary)) {
            ::DeleteFileW(withLongPathPrefix(std::wstring(units->begin(), units->end())).c_str());
        }
        m_temporary.clear();
    }
}

void File::close()
{
    const HANDLE handle = handleOf(m_handle);
    m_handle = kNoHandle;
    // A redirector (SMB, WebDAV) may report a failed write-back only here; the handle is gone
    // either way.
    if (!win32::systemCalls().closeHandle(handle)) {
        const DWORD error = ::GetLastError();
        discardTemporary();
        throw WriteError("cannot close \"" + m_path + "\": " + errorText(error));
    }
    if (!m_replacing) {
        return;
    }
    // The earlier output is let go of only now, and the new one takes its name. A program that
    // opens it in between (a scanner, the indexer) is waited for as an open waits, up to a
    // second; one that keeps it open longer leaves it as it was.
    if (m_replaced != kNoHandle) {
        ::CloseHandle(handleOf(m_replaced));
        m_replaced = kNoHandle;
    }
    const std::wstring from = widePath<CreateError>(m_temporary);
    const std::wstring to = widePath<CreateError>(m_path);
    const win32::SystemCalls &calls = win32::systemCalls();
    DWORD waited = 0;
    DWORD wait = kFirstWaitMs;
    while (!calls.moveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        const bool heldElsewhere = error == ERROR_SHARING_VIOLATION ||
                                   error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (!heldElsewhere || waited >= kRetryWindowMs) {
            discardTemporary();
            throw WriteError("cannot put the new \"" + m_path + "\" in place: " + errorText(error));
        }
        const DWORD step = std::min(wait, kRetryWindowMs - waited);
        calls.sleep(step);
        waited += step;
        wait = std::min(wait * 2, kLongestWaitMs);
    }
    m_temporary.clear();
    m_replacing = false;
}

File File::openForLoad(const std::string &path)
{
    const std::wstring wide = widePath<OpenError>(path);
    // No sharing at all: the open fails while another program keeps the file open, and no other
    // program can open it until the load has closed it.
    DWORD error = NO_ERROR;
    const HANDLE handle = openUnshared(wide, GENERIC_READ, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, error);
    if (handle == INVALID_HANDLE_VALUE) {
        throw OpenError(path, openFailureText(error));
    }
    File file(reinterpret_cast<std::intptr_t>(handle), path);
    if (const std::string problem = notADiskFile(handle); !problem.empty()) {
        throw OpenError(path, problem);
    }
    return file;
}

File File::createForSave(const std::string &path, const FileIdentity &mustDiffer,
                         const FileStamp &mustDifferStamp, std::uint64_t outputSize)
{
    (void)outputSize;
    const std::wstring wide = widePath<CreateError>(path);
    // What stands at the name is looked at first, through a handle that may only read its
    // attributes. Such an open takes part in no sharing, so it neither waits for nor disturbs
    // another program's handle, nor this program's on the loaded file: that file, under
    // whichever name, is refused here without ever being opened for writing.
    if (const HANDLE look = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        look != INVALID_HANDLE_VALUE) {
        const bool loaded =
            looksLikeTheSameFile(identityOf(look), stampOf(look), mustDiffer, mustDifferStamp);
        ::CloseHandle(look);
        if (loaded) {
            throw CreateError(path, "is the file that was loaded");
        }
    }
    // A link the user made, or a file with other names, is written in place; every other output
    // is written beside its name and put in place whole by close.
    bool inPlace = isLink(wide);
    // The earlier output is opened without sharing, as a file written in place is, so that no
    // other program has it open while the new one is written. OPEN_ALWAYS only for a file
    // written in place, and never CREATE_ALWAYS: the file is cut only once it is known to be ours
    // to cut.
    DWORD error = NO_ERROR;
    const HANDLE handle =
        openUnshared(wide, GENERIC_READ | GENERIC_WRITE, inPlace ? OPEN_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, error);
    if (handle == INVALID_HANDLE_VALUE && (inPlace || error != ERROR_FILE_NOT_FOUND)) {
        throw CreateError(path, openFailureText(error));
    }
    File earlier(reinterpret_cast<std::intptr_t>(handle), path);
    if (handle != INVALID_HANDLE_VALUE) {
        if (const std::string problem = notADiskFile(handle); !problem.empty()) {
            throw CreateError(path, problem);
        }
        const FileStamp stamp = earlier.stamp();
        if (looksLikeTheSameFile(earlier.identity(), stamp, mustDiffer, mustDifferStamp)) {
            throw CreateError(path, "is the file that was loaded");
        }
        inPlace = inPlace || stamp.links > 1;
    }
    auto writeInPlace = [&] {
        const LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
            throw CreateError(path, errorText(::GetLastError()));
        }
        return std::move(earlier);
    };
    if (inPlace) {
        return writeInPlace();
    }
    // Windows has no file without a name: the new one has a name that says what it is, removed
    // on every failure that lets the program go on.
    std::string temporary = partNameBeside(path);
    const std::wstring wideTemporary = widePath<CreateError>(temporary);
    const HANDLE fresh = ::CreateFileW(wideTemporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fresh == INVALID_HANDLE_VALUE) {
        const DWORD freshError = ::GetLastError();
        // A folder that takes no new files may still let its earlier output be rewritten.
        if (handle != INVALID_HANDLE_VALUE && freshError == ERROR_ACCESS_DENIED) {
            return writeInPlace();
        }
        throw CreateError(path, errorText(freshError));
    }
    File file(reinterpret_cast<std::intptr_t>(fresh), path);
    file.m_replacing = true;
    file.m_temporary = std::move(temporary);
    if (handle != INVALID_HANDLE_VALUE) {
        file.m_replaced = earlier.m_handle;
        earlier.m_handle = kNoHandle;
    }
    return file;
}

std::uint64_t File::sizeHint() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(m_handle), &size) || size.QuadPart < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileIdentity File::identity() const
{
    return identityOf(handleOf(m_handle));
}

FileStamp File::stamp() const
{
    return stampOf(handleOf(m_handle));
}

std::size_t File::read(char *data, std::size_t size)
{
    const auto request = static_cast<DWORD>(std::min(size, kMaxRequest));
    DWORD got = 0;
    if (!win32::systemCalls().readFile(handleOf(m_handle), data, request, &got, nullptr)) {
        throw OpenError(m_path, "read failed: " + errorText(::GetLastError()));
    }
    return got;
}

void File::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const auto request = static_cast<DWORD>(std::min(size, kMaxRequest));
        DWORD put = 0;
        if (!win32::systemCalls().writeFile(handleOf(m_handle), data, request, &put, nullptr)) {
            throw WriteError("cannot write \"" + m_path + "\": " + errorText(::GetLastError()));
        }
        if (put == 0) {
            throw WriteError("cannot write \"" + m_path + "\": no progress");
        }
        data += put;
        size -= put;
    }
}

void File::startWriteBack(std::uint64_t, std::uint64_t) const noexcept
{
    // The cache manager's lazy writer already writes a file out as it grows.
}

char *allocateLargeBuffer(std::size_t size) noexcept
{
    // Large pages on Windows need a privilege that ordinary users lack; plain memory it is.
    return static_cast<char *>(std::malloc(size == 0 ? 1 : size));
}

void ignoreFileSizeSignal() noexcept
{
    // Windows ends no process for writing past a size limit; the write fails by itself.
}

} // namespace korvani::fileio

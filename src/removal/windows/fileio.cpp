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
#include <vector>

namespace korvani::win32 {

namespace {
const SystemCalls kRealCalls{&::ReadFile,
                             &::WriteFile,
                             &::CloseHandle,
                             &::GetFileInformationByHandle,
                             &::GetFileInformationByHandleEx,
                             &::CreateFileW,
                             &::Sleep,
                             &::MoveFileExW,
                             &::FlushFileBuffers,
                             &::SetEndOfFile,
                             &::SetFileInformationByHandle,
                             &::GetSecurityInfo,
                             &::GetVolumeInformationByHandleW,
                             &::GetDiskFreeSpaceExW};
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

// The reparse points that are links the user made: a symbolic link, and a junction or volume
// mount point. Every other kind (a cloud file's placeholder, a deduplicated or system-compressed
// file) stands for the file's own content, and such a file is replaced like any other.
bool isLinkTheUserMade(DWORD attributes, DWORD tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// What stands at the output's name itself, not what a link there leads to.
struct NameLook
{
    bool link = false;
    // Whether the name may be taken from it: a replace deletes it, and a new output that carries
    // its owner and DACL may be renamed and removed exactly when it may.
    bool mayDelete = true;
};

NameLook lookAtTheName(const std::wstring &wide)
{
    // Neither open takes part in the sharing of the program that may have the file open (a
    // DELETE open only keeps out, for this instant, one that would not share deleting).
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
    NameLook look;
    HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | DELETE, share, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            return look;
        }
        look.mayDelete = error != ERROR_ACCESS_DENIED;
        handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                               flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return look;
        }
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (win32::systemCalls().getFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                                          sizeof tag)) {
        look.link = isLinkTheUserMade(tag.FileAttributes, tag.ReparseTag);
    } else {
        // A file system that cannot name the kind: any reparse point is taken for a link, so
        // that no link of the user's is ever replaced by a file.
        BY_HANDLE_FILE_INFORMATION info{};
        look.link = ::GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    ::CloseHandle(handle);
    return look;
}

// What a new output carries of the earlier one's attributes. Read-only never arises (the earlier
// output was opened for writing), and the archive bit is always set: the content is new to any
// backup. Offline, temporary, sparse and the like describe the old file's storage, not the
// user's wishes.
constexpr DWORD kCarriedAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The security a new output is created with, so that it has the earlier output's owner and DACL
// from its first moment, and a program that looks at it while it is written gets no more than
// the earlier output allowed.
class CarriedSecurity
{
public:
    CarriedSecurity() = default;
    CarriedSecurity(const CarriedSecurity &) = delete;
    CarriedSecurity &operator=(const CarriedSecurity &) = delete;
    ~CarriedSecurity()
    {
        if (m_read != nullptr) {
            ::LocalFree(m_read);
        }
    }

    /// Reads the owner and DACL of \p earlier; false when they cannot be read, so that no new
    /// file could carry them.
    bool readFrom(HANDLE earlier)
    {
        const win32::SystemCalls &calls = win32::systemCalls();
        DWORD volumeFlags = 0;
        if (calls.getVolumeInformationByHandleW(earlier, nullptr, 0, nullptr, nullptr, &volumeFlags,
                                                nullptr, 0) &&
            (volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
            return true; // FAT and exFAT: there is nothing to carry.
        }
        PSID owner = nullptr;
        PACL dacl = nullptr;
        if (calls.getSecurityInfo(earlier, SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                  nullptr, &dacl, nullptr, &m_read) != ERROR_SUCCESS) {
            m_read = nullptr;
            return false;
        }
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        if (!::GetSecurityDescriptorControl(m_read, &control, &revision) ||
            !::GetSecurityDescriptorDacl(m_read, &present, &dacl, &defaulted) ||
            !::InitializeSecurityDescriptor(&m_given, SECURITY_DESCRIPTOR_REVISION) ||
            (owner != nullptr && !::SetSecurityDescriptorOwner(&m_given, owner, FALSE))) {
            return false;
        }
        m_any = true;
        if (!present) {
            return true;
        }
        // A DACL shut off from the folder's, or none at all (everyone may do anything), is given
        // as it is; otherwise only its own entries, and the folder adds what it passes on to
        // every new file, as it did to the earlier one.
        if (dacl == nullptr || (control & SE_DACL_PROTECTED) != 0) {
            return ::SetSecurityDescriptorDacl(&m_given, TRUE, dacl, FALSE) &&
                   ::SetSecurityDescriptorControl(
                       &m_given, SE_DACL_PROTECTED,
                       static_cast<SECURITY_DESCRIPTOR_CONTROL>(control & SE_DACL_PROTECTED));
        }
        return copyExplicitEntries(dacl);
    }

    /// What the new output is created with, or nullptr to create it as any new file.
    SECURITY_ATTRIBUTES *attributes()
    {
        m_attributes = {sizeof m_attributes, &m_given, FALSE};
        return m_any ? &m_attributes : nullptr;
    }

private:
    bool copyExplicitEntries(PACL dacl)
    {
        ACL_SIZE_INFORMATION size{};
        if (!::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) {
            return false;
        }
        const DWORD bytes = (size.AclBytesInUse + 3) & ~DWORD{3};
        m_explicitEntries.assign(bytes / sizeof(DWORD), 0);
        auto *copy = reinterpret_cast<PACL>(m_explicitEntries.data());
        if (!::InitializeAcl(copy, bytes, dacl->AclRevision)) {
            return false;
        }
        bool any = false;
        for (DWORD i = 0; i < size.AceCount; ++i) {
            void *entry = nullptr;
            if (!::GetAce(dacl, i, &entry)) {
                return false;
            }
            const auto *header = static_cast<const ACE_HEADER *>(entry);
            if ((header->AceFlags & INHERITED_ACE) != 0) {
                continue;
            }
            if (!::AddAce(copy, dacl->AclRevision, MAXDWORD, entry, header->AceSize)) {
                return false;
            }
            any = true;
        }
        return !any || ::SetSecurityDescriptorDacl(&m_given, TRUE, copy, FALSE);
    }

    PSECURITY_DESCRIPTOR m_read = nullptr; // as the system handed it out
    SECURITY_DESCRIPTOR m_given{};
    SECURITY_ATTRIBUTES m_attributes{};
    std::vector<DWORD> m_explicitEntries; // an ACL, which must be aligned so
    bool m_any = false;
};

// How a reservation of the output's room went.
enum class Room {
    Reserved,
    Short,      // the disk, the quota or the file system's largest file has no room for it
    NotOffered, // the file system reserves no room (a redirector, Wine): the writes will tell
};

// Allocates \p size bytes to \p file without changing its length, so that the writes that fill
// them cannot run out of room.
Room reserveRoom(HANDLE file, std::uint64_t size)
{
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart =
        static_cast<LONGLONG>(std::min<std::uint64_t>(size, static_cast<std::uint64_t>(INT64_MAX)));
    if (win32::systemCalls().setFileInformationByHandle(file, FileAllocationInfo, &allocation,
                                                        sizeof allocation)) {
        return Room::Reserved;
    }
    switch (::GetLastError()) {
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
        return Room::NotOffered;
    default:
        return Room::Short;
    }
}

// False when the folder of \p wide has less room for the caller than \p size bytes; true when it
// has it or cannot tell.
bool folderHasRoomFor(const std::wstring &wide, std::uint64_t size)
{
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length =
        needed == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return true;
    }
    full.resize(length);
    const std::size_t separator = full.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return true;
    }
    ULARGE_INTEGER room{};
    return !win32::systemCalls().getDiskFreeSpaceExW(full.substr(0, separator + 1).c_str(), &room,
                                                     nullptr, nullptr) ||
           room.QuadPart >= size;
}

// FlushFileBuffers, where a file system that cannot flush (some redirectors and user-mode file
// systems) says so rather than fails.
bool flushed(HANDLE file, DWORD &error)
{
    if (win32::systemCalls().flushFileBuffers(file)) {
        return true;
    }
    error = ::GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

} // namespace

File::File(std::intptr_t handle, std::string path) noexcept
    : m_handle(handle), m_path(std::move(path))
{
}

File::File(File &&other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_replacing(other.m_replacing),
      m_temporary(std::move(other.m_temporary)), m_replaced(other.m_replaced),
      m_inPlace(other.m_inPlace)
{
    other.m_handle = kNoHandle;
    other.m_replacing = false;
    other.m_temporary.clear();
    other.m_replaced = kNoHandle;
    other.m_inPlace = false;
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
    const win32::SystemCalls &calls = win32::systemCalls();
    // The data is on the disk before the output's name shows it, or before an output written in
    // place is let go: so "Fertig." stands over a complete output even after a power cut.
    DWORD error = NO_ERROR;
    const char *step = nullptr;
    if (m_inPlace && !calls.setEndOfFile(handle)) {
        error = ::GetLastError();
        step = "cut";
    } else if ((m_inPlace || m_replacing) && !flushed(handle, error)) {
        step = "flush";
    }
    // A redirector (SMB, WebDAV) may report a failed write-back only in the close; the handle is
    // gone either way.
    if (!calls.closeHandle(handle) && step == nullptr) {
        error = ::GetLastError();
        step = "close";
    }
    if (step != nullptr) {
        discardTemporary();
        throw WriteError("cannot " + std::string(step) + " \"" + m_path +
                         "\": " + errorText(error));
    }
    m_inPlace = false;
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
    DWORD waited = 0;
    DWORD wait = kFirstWaitMs;
    while (!calls.moveFileExW(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD moveError = ::GetLastError();
        const bool heldElsewhere = moveError == ERROR_SHARING_VIOLATION ||
                                   moveError == ERROR_LOCK_VIOLATION ||
                                   moveError == ERROR_ACCESS_DENIED;
        if (!heldElsewhere || waited >= kRetryWindowMs) {
            discardTemporary();
            throw WriteError("cannot put the new \"" + m_path +
                             "\" in place: " + errorText(moveError));
        }
        const DWORD pause = std::min(wait, kRetryWindowMs - waited);
        calls.sleep(pause);
        waited += pause;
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
    // A link the user made, or a file with other names, is written in place; so is an output
    // that a new file could not replace faithfully. Every other output is written beside its
    // name and put in place whole by close. The way is settled before the new file gets a name,
    // so that choosing it leaves nothing behind.
    const NameLook name = lookAtTheName(wide);
    bool inPlace = name.link;
    // The earlier output is opened without sharing, as a file written in place is, so that no
    // other program has it open while the new one is written. OPEN_ALWAYS only for a file
    // written in place: a new output is made beside the name.
    DWORD error = NO_ERROR;
    const HANDLE handle =
        openUnshared(wide, GENERIC_READ | GENERIC_WRITE, inPlace ? OPEN_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, error);
    if (handle == INVALID_HANDLE_VALUE && (inPlace || error != ERROR_FILE_NOT_FOUND)) {
        throw CreateError(path, openFailureText(error));
    }
    File earlier(reinterpret_cast<std::intptr_t>(handle), path);
    const bool hasEarlier = handle != INVALID_HANDLE_VALUE;
    DWORD earlierAttributes = 0;
    CarriedSecurity security;
    if (hasEarlier) {
        if (const std::string problem = notADiskFile(handle); !problem.empty()) {
            throw CreateError(path, problem);
        }
        const FileStamp stamp = earlier.stamp();
        if (looksLikeTheSameFile(earlier.identity(), stamp, mustDiffer, mustDifferStamp)) {
            throw CreateError(path, "is the file that was loaded");
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (win32::systemCalls().getFileInformationByHandle(handle, &info)) {
            earlierAttributes = info.dwFileAttributes;
        }
        // An encrypted output stays encrypted only as itself: a new file takes the folder's way.
        const bool encrypted = (earlierAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
        inPlace = inPlace || stamp.links > 1 || encrypted || !name.mayDelete ||
                  !folderHasRoomFor(wide, outputSize) || !security.readFrom(handle);
    }
    // The earlier output keeps its every byte until the writes begin: the room is reserved
    // first, and a save that does not fit fails before it has changed anything.
    auto writeInPlace = [&] {
        const std::uint64_t size = earlier.sizeHint();
        if (outputSize > size && reserveRoom(handle, outputSize) == Room::Short) {
            throw WriteError("no room for \"" + path + "\": " + errorText(::GetLastError()));
        }
        earlier.m_inPlace = true;
        return std::move(earlier);
    };
    if (inPlace) {
        return writeInPlace();
    }
    // Windows has no file without a name: the new one has a name that says what it is, removed
    // on every failure that lets the program go on.
    std::string temporary = partNameBeside(path);
    const std::wstring wideTemporary = widePath<CreateError>(temporary);
    const HANDLE fresh = win32::systemCalls().createFileW(
        wideTemporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fresh == INVALID_HANDLE_VALUE) {
        // Whatever keeps the new file from being made (a folder that takes no new files, an
        // owner this user may not give), the earlier output may still be written over.
        if (hasEarlier) {
            return writeInPlace();
        }
        throw CreateError(path, errorText(::GetLastError()));
    }
    File file(reinterpret_cast<std::intptr_t>(fresh), path);
    file.m_replacing = true;
    file.m_temporary = std::move(temporary);
    auto instead = [&](auto failure) {
        // The new file is dropped, before a byte is written to it.
        ::CloseHandle(fresh);
        file.m_handle = kNoHandle;
        file.discardTemporary();
        if (hasEarlier) {
            return writeInPlace();
        }
        throw failure;
    };
    if (hasEarlier) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (earlierAttributes & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
        if (!win32::systemCalls().setFileInformationByHandle(fresh, FileBasicInfo, &basic,
                                                             sizeof basic)) {
            return instead(CreateError(path, errorText(::GetLastError())));
        }
    }
    if (reserveRoom(fresh, outputSize) == Room::Short) {
        return instead(WriteError("no room for \"" + path + "\": " + errorText(::GetLastError())));
    }
    if (hasEarlier) {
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

#include "removal/errors.h"
#include "removal/fileio.h"
#include "removal/windows/fileparts.h"
#include "removal/windows/win32calls.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Where a save's output goes on Windows: usually a new file beside the earlier output, created
// with its owner and DACL, flushed, and renamed over it; in place, the earlier output itself, where
// a link leads to it or a new file could not carry its security or find room. The way is decided
// before anything gets a name.

namespace korvani::fileio {

using namespace win32parts;

namespace {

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
        throw WriteError("cannot " + std::string(step) + " \"" + m_path + "\": " + errorText(error),
                         systemError(static_cast<int>(error)));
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
                                 "\" in place: " + errorText(moveError),
                             systemError(static_cast<int>(moveError)));
        }
        const DWORD pause = std::min(wait, kRetryWindowMs - waited);
        calls.sleep(pause);
        waited += pause;
        wait = std::min(wait * 2, kLongestWaitMs);
    }
    m_temporary.clear();
    m_replacing = false;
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
        throw CreateError(path, openFailureText(error), systemError(static_cast<int>(error)));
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
            const DWORD shortOf = ::GetLastError();
            throw WriteError("no room for \"" + path + "\": " + errorText(shortOf),
                             systemError(static_cast<int>(shortOf)));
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
        const DWORD refused = ::GetLastError();
        throw CreateError(path, errorText(refused), systemError(static_cast<int>(refused)));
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

} // namespace korvani::fileio

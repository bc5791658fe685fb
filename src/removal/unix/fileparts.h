#pragma once

// What the pieces of the POSIX file layer share: the error texts, the retry after EINTR, the
// locks that stand in for opening without sharing, descriptors that only name a file, and the
// stamps that tell whether a file changed. Private to src/removal/unix.

#include "removal/fileio.h"
#include "removal/unix/posixcalls.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace korvani::fileio::posixparts {

/// Linux moves at most this much in one read or write call; larger requests are split anyway.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

/// The system's words for \p error.
std::string errorText(int error);

/// The descriptor a File keeps as its handle.
inline int fdOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

/// Makes \p call again as long as it fails with EINTR; returns what it returned last, errno
/// telling why where that is -1.
template <class Call> auto retryInterrupted(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

/// fstat through the call table.
int fstatOf(int fd, struct stat &info);

/// Takes the locks that stand in for opening without sharing: an open file description lock over
/// the whole file, which programs that lock with fcntl or lockf see, and a flock, which programs
/// that lock with flock see; shared ones for a file being read (\p exclusive false), as other
/// readers take, exclusive ones for a file being written. Where the file system keeps no locks
/// the file is used without them, since refusing would make every file there unusable.
/// Throws OpenError (\p forSave false) or CreateError when another program holds a lock, or a
/// lock call fails for another reason.
void lockAgainstOthers(int fd, const std::string &path, bool exclusive, bool forSave);

/// Lets go of the locks of \p fd through \p calls, which a mapping of the file would otherwise
/// keep alive past the close, and closes it quietly with \p close.
void unlockAndClose(int fd, int (*close)(int), const posix::SystemCalls &calls) noexcept;

/// Lets the system drop the cached pages of the file \p fd on a thread of its own, without
/// waiting; \p fd itself stays the caller's.
void dropCachedPages(int fd) noexcept;

/// The folder that \p path names a file in.
std::string folderOf(const std::string &path);

/// A descriptor that only names a file (O_PATH): opening one neither blocks on a FIFO, nor starts
/// a device, nor waits for a lease, and it reads and writes nothing. Closed when destroyed; its
/// close reports nothing worth knowing.
class PathHandle
{
public:
    /// Opens \p path as a name only; fd() is negative, errno telling why, when that fails.
    explicit PathHandle(const std::string &path) noexcept;
    ~PathHandle();
    PathHandle(const PathHandle &) = delete;
    PathHandle &operator=(const PathHandle &) = delete;
    /// The descriptor, or -1.
    int fd() const noexcept { return m_fd; }

private:
    int m_fd;
};

/// Opens the very file that \p named names with \p flags, through its entry in the descriptor
/// folder: the same file even if its path has changed meanwhile, and a lease on it is waited for,
/// as any blocking open waits. Where that folder is missing, \p path is opened again, without
/// blocking; the caller checks what it got. Returns the descriptor, or -1 and errno.
int reopen(const PathHandle &named, const std::string &path, int flags);

/// Which file \p info describes.
FileIdentity identityOf(const struct stat &info);

/// What the file \p info describes looked like.
FileStamp stampOf(const struct stat &info);

} // namespace korvani::fileio::posixparts

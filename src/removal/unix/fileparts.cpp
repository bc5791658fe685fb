#include "removal/unix/fileparts.h"
#include "removal/errors.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace korvani::fileio::posixparts {

namespace {

// What a lock call's failure says.
enum class LockOutcome {
    Taken,
    HeldElsewhere,
    NoLocksHere,
    Failed,
};

LockOutcome lockOutcome(int result, int error)
{
    if (result == 0) {
        return LockOutcome::Taken;
    }
    switch (error) {
    // EACCES is the conflict code POSIX allows for record locks, and network file systems use it.
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EACCES:
        return LockOutcome::HeldElsewhere;
    // The file system keeps no locks of this kind: NFS without a lock manager, some FUSE and
    // network file systems, a kernel without open file description locks.
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
    case EINVAL:
        return LockOutcome::NoLocksHere;
    default:
        return LockOutcome::Failed;
    }
}

[[noreturn]] void throwFor(bool forSave, const std::string &path, const std::string &reason,
                           std::error_code cause = {})
{
    if (forSave) {
        throw CreateError(path, reason, cause);
    }
    throw OpenError(path, reason, cause);
}

template <class Call> void lockOrThrow(const std::string &path, bool forSave, Call call)
{
    const int result = retryInterrupted(call);
    const int error = errno;
    switch (lockOutcome(result, error)) {
    case LockOutcome::Taken:
    case LockOutcome::NoLocksHere:
        return;
    case LockOutcome::HeldElsewhere:
        throwFor(forSave, path, "held locked by another program", systemError(error));
    case LockOutcome::Failed:
        throwFor(forSave, path, "cannot lock: " + errorText(error), systemError(error));
    }
}

} // namespace

std::string errorText(int error)
{
    return std::strerror(error);
}

int fstatOf(int fd, struct stat &info)
{
    return posix::systemCalls().fstat(fd, &info);
}

void lockAgainstOthers(int fd, const std::string &path, bool exclusive, bool forSave)
{
    struct ::flock range
    {
    };
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET; // from the start, and a length of 0 runs to any end
    lockOrThrow(path, forSave,
                [&] { return posix::systemCalls().fcntlLock(fd, F_OFD_SETLK, &range); });
    lockOrThrow(path, forSave, [&] {
        return posix::systemCalls().flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    });
}

void unlockAndClose(int fd, int (*close)(int), const posix::SystemCalls &calls) noexcept
{
    // Unlocking cannot fail in a way worth knowing about.
    calls.flock(fd, LOCK_UN);
    struct flock whole
    {
    };
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    calls.fcntlLock(fd, F_OFD_SETLK, &whole);
    close(fd);
}

void dropCachedPages(int fd) noexcept
{
    // A cut to zero length used to give the new output the memory of the old; without that the
    // system would take it from other files while the new output is written. The content stays
    // on the disk, and on tmpfs, where the pages are the content, nothing is dropped at all.
#if defined(POSIX_FADV_DONTNEED)
    // The thread takes the calls as they are now: a test may put the table back meanwhile.
    const posix::SystemCalls calls = posix::systemCalls();
    const int own = calls.fcntlInt(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return;
    }
    auto drop = [own, calls] {
        calls.fadvise(own, 0, 0, POSIX_FADV_DONTNEED);
        ::close(own);
    };
    try {
        std::thread(drop).detach();
    } catch (...) {
        ::close(own);
    }
#else
    (void)fd;
#endif
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

PathHandle::PathHandle(const std::string &path) noexcept
    : m_fd(posix::systemCalls().open(path.c_str(), O_PATH | O_CLOEXEC, 0))
{
}

PathHandle::~PathHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int reopen(const PathHandle &named, const std::string &path, int flags)
{
    const std::string self = posix::descriptorFolder() + std::to_string(named.fd());
    const int fd = posix::systemCalls().open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    return posix::systemCalls().open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
}

FileIdentity identityOf(const struct stat &info)
{
    return FileIdentity::of(static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino));
}

FileStamp stampOf(const struct stat &info)
{
    constexpr std::int64_t kNano = 1'000'000'000;
    return {static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNano + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNano + info.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(info.st_nlink), true};
}

} // namespace korvani::fileio::posixparts

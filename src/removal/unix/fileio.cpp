#include "removal/fileio.h"
#include "removal/errors.h"
#include "removal/parallel.h"
#include "removal/unix/posixcalls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvani::posix {

namespace {

int realFcntlLock(int fd, int command, struct ::flock *lock)
{
    return ::fcntl(fd, command, lock);
}

int realSyncFileRange(int fd, off_t offset, off_t size, unsigned int flags)
{
#if defined(SYNC_FILE_RANGE_WRITE)
    return ::sync_file_range(fd, offset, size, flags);
#else
    (void)fd;
    (void)offset;
    (void)size;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

int realOpenUnnamed(const char *folder, int flags, mode_t mode)
{
#if defined(O_TMPFILE)
    return ::open(folder, flags | O_TMPFILE, mode);
#else
    (void)folder;
    (void)flags;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

const SystemCalls kRealCalls{&::read,          &::pread,       &::write, &::close,
                             &::flock,         &realFcntlLock, &::fstat, &realSyncFileRange,
                             &realOpenUnnamed, &::rename};
SystemCalls g_calls = kRealCalls;
std::size_t g_parallelReadThreshold = std::size_t{64} << 20;
const char *g_descriptorFolder = "/proc/self/fd/";
} // namespace

SystemCalls &systemCalls() noexcept
{
    return g_calls;
}

const SystemCalls &realSystemCalls() noexcept
{
    return kRealCalls;
}

std::size_t &parallelReadThreshold() noexcept
{
    return g_parallelReadThreshold;
}

const char *&descriptorFolder() noexcept
{
    return g_descriptorFolder;
}

} // namespace korvani::posix

namespace korvani::fileio {

namespace {

// Linux moves at most this much in one read or write call; larger requests are split anyway.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

std::string errorText(int error)
{
    return std::strerror(error);
}

int fdOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

int fstatOf(int fd, struct stat &info)
{
    return posix::systemCalls().fstat(fd, &info);
}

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

// Makes one lock call, again after EINTR, and throws \p Error when another program holds a lock
// or the call fails for another reason than a file system that keeps no such locks.
template <class Error, class Call> void lockOrThrow(const std::string &path, Call call)
{
    int result;
    do {
        result = call();
    } while (result != 0 && errno == EINTR);
    const int error = errno;
    switch (lockOutcome(result, error)) {
    case LockOutcome::Taken:
    case LockOutcome::NoLocksHere:
        return;
    case LockOutcome::HeldElsewhere:
        throw Error(path, "held locked by another program");
    case LockOutcome::Failed:
        throw Error(path, "cannot lock: " + errorText(error));
    }
}

// Takes the locks that stand in for opening without sharing: an open file description lock over
// the whole file, which programs that lock with fcntl or lockf see, and a flock, which programs
// that lock with flock see. A file being read takes shared locks (\p exclusive false), as other
// readers do, so that they go on; one being written takes exclusive ones. Where the file system
// keeps no locks the file is used without them, since refusing would make every file there
// unusable, and a lock only keeps out programs that lock.
template <class Error> void lockAgainstOthers(int fd, const std::string &path, bool exclusive)
{
    struct ::flock range
    {
    };
    range.l_type = exclusive ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET; // from the start, and a length of 0 runs to any end
    lockOrThrow<Error>(path,
                       [&] { return posix::systemCalls().fcntlLock(fd, F_OFD_SETLK, &range); });
    lockOrThrow<Error>(path, [&] {
        return posix::systemCalls().flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    });
}

// Lets go of the locks of \p fd, which a mapping of the file would otherwise keep alive past the
// close, and closes it quietly.
void unlockAndClose(int fd, int (*close)(int)) noexcept
{
    ::flock(fd, LOCK_UN);
    struct flock whole
    {
    };
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &whole);
    close(fd);
}

// Lets the system drop the cached pages of the earlier output \p fd, on a thread of its own: a
// cut to zero length used to give the new output the memory of the old, and without that the
// system would take it from other files while the new output is written. The content stays on
// the disk, and on tmpfs, where the pages are the content, nothing is dropped at all.
void dropCachedPages(int fd) noexcept
{
#if defined(POSIX_FADV_DONTNEED)
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return;
    }
    auto drop = [own] {
        ::posix_fadvise(own, 0, 0, POSIX_FADV_DONTNEED);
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

// The folder that \p path names a file in.
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A descriptor that only names a file (O_PATH): opening one neither blocks on a FIFO, nor starts
// a device, nor waits for a lease, and it reads and writes nothing. Its close reports nothing
// worth knowing, so it bypasses the call table.
class PathHandle
{
public:
    explicit PathHandle(int fd) noexcept : m_fd(fd) {}
    ~PathHandle()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    PathHandle(const PathHandle &) = delete;
    PathHandle &operator=(const PathHandle &) = delete;
    int fd() const noexcept { return m_fd; }

private:
    int m_fd;
};

// Opens the very file that \p named names with \p flags, through its entry in /proc: the same
// file even if its path has changed meanwhile, and a lease on it is waited for, as any blocking
// open waits. Where /proc is missing, the path is opened again, without blocking; the caller
// checks what it got.
int reopen(const PathHandle &named, const std::string &path, int flags)
{
    const std::string self = posix::descriptorFolder() + std::to_string(named.fd());
    const int fd = ::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

std::size_t readInSlices(int fd, const std::string &path, char *data, std::size_t size)
{
    // Fresh memory costs most on its first touch; threads that each read into their own slice
    // share that cost out, and the page cache copies in parallel too.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        throw OpenError(path, "cannot tell the read position: " + errorText(errno));
    }
    const std::size_t slices = detail::workerCount();
    std::vector<std::size_t> got(slices, 0);
    std::vector<int> errors(slices, 0);
    const std::size_t sliceSize = size / slices;
    detail::runSlices(slices, [&](std::size_t k) {
        const std::size_t begin = sliceSize * k;
        const std::size_t end = k + 1 == slices ? size : begin + sliceSize;
        std::size_t done = 0;
        while (begin + done < end) {
            const std::size_t left = end - begin - done;
            const ssize_t n = posix::systemCalls().pread(
                fd, data + begin + done, left < kMaxRequest ? left : kMaxRequest,
                static_cast<off_t>(start + static_cast<off_t>(begin + done)));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                errors[k] = errno;
                break;
            }
        }
        got[k] = done;
    });
    // Only the bytes up to the first slice that came up short are in order; a file that shrank
    // meanwhile simply ends there.
    std::size_t total = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        if (errors[k] != 0) {
            throw OpenError(path, "read failed: " + errorText(errors[k]));
        }
        total += got[k];
        const std::size_t expected = k + 1 == slices ? size - sliceSize * k : sliceSize;
        if (got[k] != expected) {
            break;
        }
    }
    if (::lseek(fd, start + static_cast<off_t>(total), SEEK_SET) < 0) {
        throw OpenError(path, "cannot set the read position: " + errorText(errno));
    }
    return total;
}

} // namespace

File::File(std::intptr_t handle, std::string path) noexcept
    : m_handle(handle), m_path(std::move(path))
{
}

File::File(File &&other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)),
      m_writeBackError(other.m_writeBackError.load()), m_replacing(other.m_replacing),
      m_temporary(std::move(other.m_temporary)), m_replaced(other.m_replaced)
{
    other.m_handle = -1;
    other.m_replacing = false;
    other.m_temporary.clear();
    other.m_replaced = -1;
}

File::~File()
{
    if (m_handle >= 0) {
        // A mapping of the file keeps its open file description, and with it the locks, alive
        // past the close; they are let go of here, so that the file can be loaded again at once.
        // A loaded file, or a path that has failed already: whatever the close says changes
        // nothing.
        unlockAndClose(fdOf(m_handle), posix::systemCalls().close);
    }
    discardTemporary();
    if (m_replaced >= 0) {
        unlockAndClose(fdOf(m_replaced), &::close);
    }
}

void File::discardTemporary() noexcept
{
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void File::close()
{
    const int fd = fdOf(m_handle);
    m_handle = -1;
    auto fail = [&](const std::string &what) {
        discardTemporary();
        throw WriteError(what);
    };
    // An unnamed new output gets its name only once all of it has been written.
    if (m_replacing && m_temporary.empty() && m_writeBackError.load() == 0) {
        const std::string self = posix::descriptorFolder() + std::to_string(fd);
        std::string name = partNameBeside(m_path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            posix::systemCalls().close(fd);
            fail("cannot name the new \"" + m_path + "\": " + errorText(error));
        }
        m_temporary = std::move(name);
    }
    // The descriptor is gone after close whatever it returns, EINTR included, so it is never
    // retried; and any error means the data may not all have reached the file.
    if (posix::systemCalls().close(fd) != 0) {
        fail("cannot close \"" + m_path + "\": " + errorText(errno));
    }
    if (const int error = m_writeBackError.load(); error != 0) {
        fail("cannot write \"" + m_path + "\" to the disk: " + errorText(error));
    }
    if (!m_replacing) {
        return;
    }
    if (posix::systemCalls().rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        fail("cannot put the new \"" + m_path + "\" in place: " + errorText(errno));
    }
    m_temporary.clear();
    m_replacing = false;
    // The earlier output has lost its name, and its pages go with this last descriptor of it:
    // a gigabyte takes a tenth of a second to free, which the run need not wait for.
    if (m_replaced >= 0) {
        const int replaced = fdOf(m_replaced);
        m_replaced = -1;
        try {
            std::thread([replaced] { unlockAndClose(replaced, &::close); }).detach();
        } catch (...) {
            unlockAndClose(replaced, &::close);
        }
    }
}

File File::openForLoad(const std::string &path)
{
    if (path.find('\0') != std::string::npos) {
        throw OpenError(path, "a path cannot hold a NUL byte");
    }
    // Only a regular file is opened at all: a FIFO would block the open, a device might act on it.
    const PathHandle named(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (named.fd() < 0) {
        throw OpenError(path, errorText(errno));
    }
    struct stat info
    {
    };
    if (fstatOf(named.fd(), info) != 0) {
        throw OpenError(path, errorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw OpenError(path, "not a regular file");
    }
    const int fd = reopen(named, path, O_RDONLY);
    if (fd < 0) {
        throw OpenError(path, errorText(errno));
    }
    File file(fd, path);
    if (fstatOf(fd, info) != 0) {
        throw OpenError(path, errorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw OpenError(path, "not a regular file");
    }
    lockAgainstOthers<OpenError>(fd, path, false);
    return file;
}

File File::createForSave(const std::string &path, const FileIdentity &mustDiffer,
                         const FileStamp &mustDifferStamp, std::uint64_t outputSize)
{
    (void)outputSize;
    if (path.find('\0') != std::string::npos) {
        throw CreateError(path, "a path cannot hold a NUL byte");
    }
    if (path.empty()) {
        throw CreateError(path, "an empty path names no file");
    }
    // A file that was not there a moment ago cannot be the loaded one, whatever its stamp says:
    // an empty one made in the same clock tick as an empty loaded file would have its stamp.
    bool fresh = false;
    const auto refuseAllButAnotherFile = [&](const struct stat &info) {
        if (!S_ISREG(info.st_mode)) {
            throw CreateError(path, "not a regular file");
        }
        if (looksLikeTheSameFile(identityOf(info), fresh ? FileStamp{} : stampOf(info), mustDiffer,
                                 mustDifferStamp)) {
            throw CreateError(path, "is the file that was loaded");
        }
    };
    // A symbolic link or a file with other names is what the user set up: it is written in place,
    // where every other output is replaced whole.
    struct stat own
    {
    };
    bool inPlace = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    // Whatever stands at the path is looked at before it is opened for writing, so that no name
    // that leads to the loaded file ever opens it for writing. No O_TRUNC: a file written in
    // place is cut only once it is known to be ours to cut and locked.
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        const PathHandle named(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (named.fd() >= 0) {
            struct stat info
            {
            };
            if (fstatOf(named.fd(), info) != 0) {
                throw CreateError(path, errorText(errno));
            }
            refuseAllButAnotherFile(info);
            inPlace = inPlace || info.st_nlink > 1;
            fd = reopen(named, path, O_RDWR);
        } else if (errno != ENOENT) {
            throw CreateError(path, errorText(errno));
        } else if (!inPlace) {
            break; // nothing there: the new output is all there will be
        } else if (attempt == 0) {
            // A name with nothing to look at behind it: a link that leads nowhere, whose target
            // the open creates, unless something has appeared meanwhile.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
            fresh = fd >= 0;
            if (fd < 0 && errno == EEXIST) {
                continue;
            }
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
            fresh = fd >= 0;
        }
        if (fd < 0) {
            throw CreateError(path, errorText(errno));
        }
    }
    File earlier(fd, path); // nothing to close when there is no earlier output
    struct stat info
    {
    };
    if (fd >= 0) {
        if (fstatOf(fd, info) != 0) {
            throw CreateError(path, errorText(errno));
        }
        // Once more on what was opened, as the path may lead elsewhere by now.
        refuseAllButAnotherFile(info);
        inPlace = inPlace || info.st_nlink > 1;
        lockAgainstOthers<CreateError>(fd, path, true);
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    auto writeInPlace = [&] {
        if (::ftruncate(fd, 0) != 0) {
            throw CreateError(path, errorText(errno));
        }
        return std::move(earlier);
    };
    if (inPlace) {
        return writeInPlace();
    }

    // The new output has no name until it is complete, so that a kill leaves nothing behind;
    // where the file system has no unnamed files (or /proc is missing to name one later), it
    // has a name that says what it is.
    std::string temporary;
    int created = -1;
    struct stat proc
    {
    };
    if (::stat(posix::descriptorFolder(), &proc) == 0) {
        created =
            posix::systemCalls().openUnnamed(folderOf(path).c_str(), O_RDWR | O_CLOEXEC, 0666);
    } else {
        errno = EOPNOTSUPP;
    }
    if (created < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temporary = partNameBeside(path);
        created = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (created < 0) {
        const int error = errno;
        // A folder that takes no new files may still let its earlier output be rewritten.
        if (fd >= 0 && (error == EACCES || error == EPERM)) {
            return writeInPlace();
        }
        throw CreateError(path, errorText(error));
    }
    File file(created, path);
    file.m_replacing = true;
    file.m_temporary = std::move(temporary);
    if (fd >= 0) {
        // Its permission bits as far as the system lets this user set them.
        (void)::fchmod(created, info.st_mode & 07777);
        file.m_replaced = earlier.m_handle;
        earlier.m_handle = -1;
        dropCachedPages(fd);
    }
    return file;
}

std::uint64_t File::sizeHint() const
{
    struct stat info
    {
    };
    if (fstatOf(fdOf(m_handle), info) != 0 || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

FileIdentity File::identity() const
{
    struct stat info
    {
    };
    if (fstatOf(fdOf(m_handle), info) != 0) {
        return {};
    }
    return identityOf(info);
}

FileStamp File::stamp() const
{
    struct stat info
    {
    };
    if (fstatOf(fdOf(m_handle), info) != 0) {
        return {};
    }
    return stampOf(info);
}

std::size_t File::read(char *data, std::size_t size)
{
    if (size >= posix::parallelReadThreshold()) {
        return readInSlices(fdOf(m_handle), m_path, data, size);
    }
    const std::size_t request = size < kMaxRequest ? size : kMaxRequest;
    for (;;) {
        const ssize_t got = posix::systemCalls().read(fdOf(m_handle), data, request);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw OpenError(m_path, "read failed: " + errorText(errno));
        }
    }
}

void File::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const std::size_t request = size < kMaxRequest ? size : kMaxRequest;
        const ssize_t put = posix::systemCalls().write(fdOf(m_handle), data, request);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw WriteError("cannot write \"" + m_path + "\": " + errorText(errno));
        }
        if (put == 0) {
            throw WriteError("cannot write \"" + m_path + "\": no progress");
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

void File::startWriteBack(std::uint64_t offset, std::uint64_t size) const noexcept
{
#if defined(SYNC_FILE_RANGE_WRITE)
    constexpr unsigned int kStart = SYNC_FILE_RANGE_WRITE;
#else
    constexpr unsigned int kStart = 0;
#endif
    // On local file systems neither a later write nor the close reports what goes wrong here.
    if (posix::systemCalls().syncFileRange(fdOf(m_handle), static_cast<off_t>(offset),
                                           static_cast<off_t>(size), kStart) != 0) {
        const int error = errno;
        if (error != ENOSYS && error != EINTR) {
            int none = 0;
            m_writeBackError.compare_exchange_strong(none, error);
        }
    }
}

char *allocateLargeBuffer(std::size_t size) noexcept
{
    char *buffer = static_cast<char *>(std::malloc(size == 0 ? 1 : size));
#if defined(MADV_HUGEPAGE)
    // Large pages cut the page faults of filling a gigabyte buffer by a factor of 512.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (buffer != nullptr && size >= 2 * kHugePage) {
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
        }
    }
#endif
    return buffer;
}

void ignoreFileSizeSignal() noexcept
{
    // SIGXFSZ would kill the program mid-save; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace korvani::fileio

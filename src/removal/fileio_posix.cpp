#include "errors.h"
#include "fileio.h"
#include "parallel.h"
#include "posixcalls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvani::posix {

namespace {
const SystemCalls kRealCalls{&::read, &::pread, &::write, &::close, &::flock, &::fstat};
SystemCalls g_calls = kRealCalls;
std::size_t g_parallelReadThreshold = std::size_t{64} << 20;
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

// Takes the exclusive lock that stands in for opening without sharing. Returns false when
// another program holds a lock on the file (EWOULDBLOCK). Every other error says that the
// file system keeps no locks (ENOLCK on NFS without a lock manager; EOPNOTSUPP, ENOTSUP, ENOSYS
// or EINVAL on some FUSE and network file systems): the file is then used without one, since
// refusing would make every file there unusable, and the lock only keeps out programs that lock.
bool lockExclusively(int fd)
{
    while (posix::systemCalls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno != EWOULDBLOCK && errno != EAGAIN;
        }
    }
    return true;
}

constexpr const char *kLockedElsewhere = "held locked by another program";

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

File::File(File &&other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = -1;
}

File::~File()
{
    if (m_handle >= 0) {
        // Only paths that have failed already get here: whatever the close says changes nothing.
        posix::systemCalls().close(fdOf(m_handle));
    }
}

void File::close()
{
    const int fd = fdOf(m_handle);
    m_handle = -1;
    // The descriptor is gone after close whatever it returns, EINTR included, so it is never
    // retried; and any error means the data may not all have reached the file.
    if (posix::systemCalls().close(fd) != 0) {
        throw WriteError("cannot close \"" + m_path + "\": " + errorText(errno));
    }
}

File File::openForLoad(const std::string &path)
{
    if (path.find('\0') != std::string::npos) {
        throw OpenError(path, "a path cannot hold a NUL byte");
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; it has no effect on regular files.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throw OpenError(path, errorText(errno));
    }
    File file(fd, path);
    struct stat info
    {
    };
    if (fstatOf(fd, info) != 0) {
        throw OpenError(path, errorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw OpenError(path, "not a regular file");
    }
    if (!lockExclusively(fd)) {
        throw OpenError(path, kLockedElsewhere);
    }
    return file;
}

File File::createForSave(const std::string &path, const FileIdentity &mustDiffer)
{
    if (path.find('\0') != std::string::npos) {
        throw CreateError(path, "a path cannot hold a NUL byte");
    }
    // No O_TRUNC: the file is cut only once it is known to be ours to cut and locked.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        throw CreateError(path, errorText(errno));
    }
    File file(fd, path);
    struct stat info
    {
    };
    if (fstatOf(fd, info) != 0) {
        throw CreateError(path, errorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw CreateError(path, "not a regular file");
    }
    if (file.identity().sameFileAs(mustDiffer)) {
        throw CreateError(path, "is the file that was loaded");
    }
    if (!lockExclusively(fd)) {
        throw CreateError(path, kLockedElsewhere);
    }
    if (::ftruncate(fd, 0) != 0) {
        throw CreateError(path, errorText(errno));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
    return FileIdentity::of(static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino));
}

FileStamp File::stamp() const
{
    struct stat info
    {
    };
    if (fstatOf(fdOf(m_handle), info) != 0) {
        return {};
    }
    constexpr std::int64_t kNano = 1'000'000'000;
    return {static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNano + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNano + info.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(info.st_nlink), true};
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
    // Its errors are the write-back's, which a later write or the close reports where it can.
    ::sync_file_range(fdOf(m_handle), static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)size;
#endif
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

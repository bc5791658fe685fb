#include "removal/fileio.h"
#include "removal/errors.h"
#include "removal/parallel.h"
#include "removal/unix/fileparts.h"
#include "removal/unix/posixcalls.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The POSIX file layer's open files: a file loaded, read whole, and the writes of a save. Where a
// save's output goes, and how it takes its name, is the save target's business (savetarget.cpp).

namespace korvani::fileio {

using namespace posixparts;

namespace {

std::size_t readInSlices(int fd, const std::string &path, char *data, std::size_t size)
{
    // Fresh memory costs most on its first touch; threads that each read into their own slice
    // share that cost out, and the page cache copies in parallel too.
    const off_t start = posix::systemCalls().lseek(fd, 0, SEEK_CUR);
    if (start < 0) {
        throw OpenError(path, "cannot tell the read position: " + errorText(errno),
                        systemError(errno));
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
            const ssize_t n = retryInterrupted([&] {
                return posix::systemCalls().pread(
                    fd, data + begin + done, left < kMaxRequest ? left : kMaxRequest,
                    static_cast<off_t>(start + static_cast<off_t>(begin + done)));
            });
            if (n < 0) {
                errors[k] = errno;
                break;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        got[k] = done;
    });
    // Only the bytes up to the first slice that came up short are in order; a file that shrank
    // meanwhile simply ends there.
    std::size_t total = 0;
    for (std::size_t k = 0; k < slices; ++k) {
        if (errors[k] != 0) {
            throw OpenError(path, "read failed: " + errorText(errors[k]), systemError(errors[k]));
        }
        total += got[k];
        const std::size_t expected = k + 1 == slices ? size - sliceSize * k : sliceSize;
        if (got[k] != expected) {
            break;
        }
    }
    if (posix::systemCalls().lseek(fd, start + static_cast<off_t>(total), SEEK_SET) < 0) {
        throw OpenError(path, "cannot set the read position: " + errorText(errno),
                        systemError(errno));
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
      m_temporary(std::move(other.m_temporary)), m_replaced(other.m_replaced),
      m_outputSize(other.m_outputSize), m_written(other.m_written), m_folder(other.m_folder),
      m_modeAtFirstWrite(other.m_modeAtFirstWrite)
{
    other.m_handle = -1;
    other.m_replacing = false;
    other.m_temporary.clear();
    other.m_replaced = -1;
    other.m_folder = -1;
}

File::~File()
{
    if (m_handle >= 0) {
        const int fd = fdOf(m_handle);
        // An output written in place that failed after its first write holds what was written,
        // not the rest of the earlier content behind it.
        if (!m_replacing && m_written > 0 && m_written < m_outputSize) {
            (void)posix::systemCalls().ftruncate(fd, static_cast<off_t>(m_written));
        }
        // A mapping of the file keeps its open file description, and with it the locks, alive
        // past the close; they are let go of here, so that the file can be loaded again at once.
        // A loaded file, or a path that has failed already: whatever the close says changes
        // nothing.
        unlockAndClose(fd, posix::systemCalls().close, posix::systemCalls());
    }
    discardTemporary();
    if (m_replaced >= 0) {
        unlockAndClose(fdOf(m_replaced), &::close, posix::systemCalls());
    }
    if (m_folder >= 0) {
        ::close(fdOf(m_folder));
    }
}

File File::openForLoad(const std::string &path)
{
    if (path.find('\0') != std::string::npos) {
        throw OpenError(path, "a path cannot hold a NUL byte");
    }
    // Only a regular file is opened at all: a FIFO would block the open, a device might act on it.
    const PathHandle named(path);
    if (named.fd() < 0) {
        throw OpenError(path, errorText(errno), systemError(errno));
    }
    struct stat info
    {
    };
    if (fstatOf(named.fd(), info) != 0) {
        throw OpenError(path, errorText(errno), systemError(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw OpenError(path, "not a regular file");
    }
    const int fd = reopen(named, path, O_RDONLY);
    if (fd < 0) {
        throw OpenError(path, errorText(errno), systemError(errno));
    }
    File file(fd, path);
    if (fstatOf(fd, info) != 0) {
        throw OpenError(path, errorText(errno), systemError(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw OpenError(path, "not a regular file");
    }
    lockAgainstOthers(fd, path, false, false);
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
    const ssize_t got =
        retryInterrupted([&] { return posix::systemCalls().read(fdOf(m_handle), data, request); });
    if (got < 0) {
        throw OpenError(m_path, "read failed: " + errorText(errno), systemError(errno));
    }
    return static_cast<std::size_t>(got);
}

void File::writeAll(const char *data, std::size_t size)
{
    // Only the owner may change the bits; for anyone else the system drops them at the write.
    if (m_modeAtFirstWrite != 0 && size > 0) {
        (void)posix::systemCalls().fchmod(fdOf(m_handle), m_modeAtFirstWrite);
        m_modeAtFirstWrite = 0;
    }
    while (size > 0) {
        const std::size_t request = size < kMaxRequest ? size : kMaxRequest;
        const ssize_t put = retryInterrupted(
            [&] { return posix::systemCalls().write(fdOf(m_handle), data, request); });
        if (put < 0) {
            throw WriteError("cannot write \"" + m_path + "\": " + errorText(errno),
                             systemError(errno));
        }
        if (put == 0) {
            throw WriteError("cannot write \"" + m_path + "\": no progress");
        }
        data += put;
        size -= static_cast<std::size_t>(put);
        m_written += static_cast<std::uint64_t>(put);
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

/*
 * Supplies the Linux side of the call table and holds the table in use. Calls whose address fits a
 * slot go in directly; the others get a small function that fixes the argument types, reports a
 * missing call as an error or combines several calls. systemCalls() hands out one changeable table
 * for the whole process, realSystemCalls() the constant one it was copied from. Nothing locks the
 * changeable table, so an entry must not be replaced while another thread may be calling through
 * it.
 */
#include "removal/unix/posixcalls.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace korvani::posix {

namespace {

// fcntl is variadic, so its address does not fit a slot with fixed parameters; this gives it one
// argument list.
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

int realOpen(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int realFcntlInt(int fd, int command, int argument)
{
    return ::fcntl(fd, command, argument);
}

int realFadvise(int fd, off_t offset, off_t size, int advice)
{
#if defined(POSIX_FADV_DONTNEED)
    return ::posix_fadvise(fd, offset, size, advice);
#else
    (void)fd;
    (void)offset;
    (void)size;
    (void)advice;
    // Returned, not put in errno, because callers of posix_fadvise look at the result alone.
    return ENOSYS;
#endif
}

int realFallocate(int fd, int mode, off_t offset, off_t size)
{
    return ::fallocate(fd, mode, offset, size);
}

int realFreeBytes(int fd, unsigned long long *bytes)
{
    struct statvfs info
    {
    };
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes.
    if (::fstatvfs(fd, &info) != 0) {
        return -1;
    }
    *bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return 0;
}

int realInodeFlags(int fd, int *flags)
{
    return ::ioctl(fd, FS_IOC_GETFLAGS, flags);
}

int realMountId(int fd, unsigned long long *id)
{
    struct statx info
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) != 0) {
        return -1;
    }
    // A kernel without mount ids still lets statx succeed and only leaves this bit out; unchecked,
    // two different mounts would both read as 0 and compare equal.
    if ((info.stx_mask & STATX_MNT_ID) == 0) {
        errno = ENOSYS;
        return -1;
    }
    *id = info.stx_mnt_id;
    return 0;
}

bool noAclsHere(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

int realCopyAccessControl(int from, int to)
{
    struct stat info
    {
    };
    if (::fstat(from, &info) != 0) {
        return -1;
    }
    // Drops the set-ID and sticky bits: 04755 becomes 0755.
    const mode_t bits = info.st_mode & 0777;
    // A minimal ACL is the permission bits themselves; the new file may still have inherited
    // entries of its folder's default ACL, which the earlier output did not have.
    const int extended = ::acl_extended_fd(from);
    if (extended < 0 && !noAclsHere(errno)) {
        return -1;
    }
    if (extended != 1) {
        if (::fchmod(to, bits) != 0) {
            return -1;
        }
        // On a file with an extended ACL, fchmod's group bits change only the mask and named
        // entries stay, so the whole ACL is then replaced by a minimal one.
        if (::acl_extended_fd(to) != 1) {
            return 0;
        }
        acl_t plain = ::acl_from_mode(bits);
        if (plain == nullptr) {
            return -1;
        }
        const int result = ::acl_set_fd(to, plain);
        // acl_free may change errno, which the caller reads after a failure.
        const int error = errno;
        ::acl_free(plain);
        errno = error;
        return result;
    }
    acl_t acl = ::acl_get_fd(from);
    if (acl == nullptr) {
        return -1;
    }
    const int result = ::acl_set_fd(to, acl);
    const int error = errno;
    ::acl_free(acl);
    errno = error;
    return result;
}

// What a copy carries: what the system's list of attributes lets a copy carry (never the ACLs,
// which go with the permission bits), but no file capabilities, which, like a set-user-ID bit,
// would lend rights to bytes that came from elsewhere.
int carriedAttribute(const char *name, struct error_context *context)
{
    if (std::strcmp(name, "security.capability") == 0) {
        return 0;
    }
    return ::attr_copy_check_permissions(name, context);
}

int realCopyAttributes(int from, int to)
{
    // Cleared first, so that a failure that sets no errno is told from a stale value and reported
    // as EPERM.
    errno = 0;
    if (::attr_copy_fd("", from, "", to, carriedAttribute, nullptr) != 0) {
        if (errno == 0) {
            errno = EPERM;
        }
        return -1;
    }
    return 0;
}

// Filled by position, so the order must match the struct: swapping fdatasync with fsync, or stat
// with lstat, would still compile.
const SystemCalls kRealCalls{
    &::read,
    &::pread,
    &::write,
    &::close,
    &::flock,
    &realFcntlLock,
    &::fstat,
    &realSyncFileRange,
    &realOpenUnnamed,
    &::rename,
    &realOpen,
    &::fdatasync,
    &::fsync,
    &::fchown,
    &::fchmod,
    &::ftruncate,
    &realFallocate,
    &::linkat,
    &::unlink,
    &realFreeBytes,
    &realInodeFlags,
    &realMountId,
    &realCopyAccessControl,
    &::lseek,
    &::stat,
    &::lstat,
    &realFcntlInt,
    &realFadvise,
    &realCopyAttributes,
};
SystemCalls g_calls = kRealCalls;
std::size_t g_parallelReadThreshold = std::size_t{64} << 20;
// Needs its final slash, as close appends the bare number: descriptor 7 gives /proc/self/fd/7.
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

// Returns the pointer itself by reference; text it is set to is not copied and must outlive its
// use.
const char *&descriptorFolder() noexcept
{
    return g_descriptorFolder;
}

} // namespace korvani::posix

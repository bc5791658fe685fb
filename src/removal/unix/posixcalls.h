#pragma once

// The system calls the POSIX file layer makes, behind a table of function pointers so that tests
// can force the failures a real disk rarely shows (EINTR, short or stalled writes, read errors,
// an error that shows only at close, in the write-back or in a flush, a file system without locks,
// without inode numbers, without room or without ACLs).

#include "removal/knobs.h"

#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace korvani::posix {

/// The calls the file layer goes through; each has the signature and errno contract of POSIX.
struct SystemCalls
{
    ssize_t (*read)(int fd, void *data, size_t size);
    ssize_t (*pread)(int fd, void *data, size_t size, off_t offset);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
    /// fcntl with a lock command (F_OFD_SETLK and its kin) and its struct flock.
    int (*fcntlLock)(int fd, int command, struct ::flock *lock);
    int (*fstat)(int fd, struct stat *info);
    /// sync_file_range; fails with ENOSYS where the system has no such call.
    int (*syncFileRange)(int fd, off_t offset, off_t size, unsigned int flags);
    /// open of an unnamed file in \p folder (O_TMPFILE with \p flags); fails with EOPNOTSUPP
    /// where the file system or the system has no unnamed files.
    int (*openUnnamed)(const char *folder, int flags, mode_t mode);
    /// rename, which puts a new output in place of the old one.
    int (*rename)(const char *from, const char *to);
    /// open with a mode, for the calls that open by path.
    int (*open)(const char *path, int flags, mode_t mode);
    /// fdatasync, which a save's data waits on before the output takes its name.
    int (*fdatasync)(int fd);
    /// fsync, which a folder waits on after a new output took its name in it.
    int (*fsync)(int fd);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*ftruncate)(int fd, off_t size);
    /// fallocate; fails with EOPNOTSUPP where the file system cannot reserve room.
    int (*fallocate)(int fd, int mode, off_t offset, off_t size);
    /// linkat with AT_SYMLINK_FOLLOW of a descriptor's entry in the descriptor folder, which gives
    /// an unnamed file its name.
    int (*linkat)(int fromFolder, const char *from, int toFolder, const char *to, int flags);
    int (*unlink)(const char *path);
    /// The free bytes of the file system that \p fd lies on, for the user's process: 0 and
    /// \p bytes set, or -1 and errno.
    int (*freeBytes)(int fd, unsigned long long *bytes);
    /// The inode flags of \p fd (FS_APPEND_FL and its kin): 0 and \p flags set, or -1 and errno
    /// (ENOTTY where the file system keeps none).
    int (*inodeFlags)(int fd, int *flags);
    /// The id of the mount that \p fd lies on: 0 and \p id set, or -1 and errno where the system
    /// cannot tell.
    int (*mountId)(int fd, unsigned long long *id);
    /// Gives \p to the access ACL of \p from, or the plain permission bits where the file system
    /// keeps no ACLs; never set-ID or sticky bits. 0, or -1 and errno.
    int (*copyAccessControl)(int from, int to);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*stat)(const char *path, struct stat *info);
    int (*lstat)(const char *path, struct stat *info);
    /// fcntl with an int argument (F_GETFL, F_SETFL, F_DUPFD_CLOEXEC).
    int (*fcntlInt)(int fd, int command, int argument);
    /// posix_fadvise; returns the error rather than setting errno, as POSIX has it.
    int (*fadvise)(int fd, off_t offset, off_t size, int advice);
    /// Gives \p to the extended attributes of \p from that a copy carries (the user's, and the
    /// system's where the process may set them), never file capabilities. 0, or -1 and errno.
    int (*copyAttributes)(int from, int to);
};

/// The table in use; the real calls unless a test has replaced some of them.
SystemCalls &systemCalls() noexcept;

/// The real calls.
const SystemCalls &realSystemCalls() noexcept;

/// The calls a file is mapped and unmapped with, in a table of their own so that tests can refuse
/// a mapping, or act between mapping and reading, without touching the calls above.
struct MappingCalls
{
    void *(*mmap)(void *address, size_t size, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void *address, size_t size);
};

/// The mapping calls in use; the real ones unless a test has replaced some of them.
MappingCalls &mappingCalls() noexcept;

/// The real mapping calls.
const MappingCalls &realMappingCalls() noexcept;

} // namespace korvani::posix

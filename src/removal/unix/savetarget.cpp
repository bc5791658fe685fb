#include "removal/errors.h"
#include "removal/fileio.h"
#include "removal/unix/fileparts.h"
#include "removal/unix/posixcalls.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Where a save's output goes. Usually a new file that takes the output's name only once all of it
// is on the disk, carrying what the earlier output had (owner, permission bits, ACL, attributes);
// in place, the earlier output itself, where a link leads to it or a new file could not carry what
// it had or take its name. The way is decided before anything gets a name, and the room reserved
// before the first byte, so that a save that cannot be done leaves nothing changed.

namespace korvani::fileio {

using namespace posixparts;

namespace {

bool noRoom(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// The file system cannot reserve room ahead: the writes will tell.
bool cannotReserve(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL
#if ENOTSUP != EOPNOTSUPP
           || error == ENOTSUP
#endif
        ;
}

// The folder of the output, opened to read its entries' flags and to flush them; -1 where it
// cannot be read (a folder the user may only pass through), which leaves those steps out.
int openFolder(const std::string &path)
{
    return posix::systemCalls().open(folderOf(path).c_str(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
}

// Why the earlier output \p earlier cannot be replaced by a new file in \p folder, or nothing.
// Each reason is a rename or a copy that would fail, or a new file that would not take the
// place of this one; the save then writes in place.
const char *whyNotReplace(const struct stat &earlier, int folder, int earlierFd,
                          std::uint64_t outputSize)
{
    if (folder < 0) {
        return nullptr;
    }
    struct stat place
    {
    };
    if (fstatOf(folder, place) != 0) {
        return nullptr;
    }
    // Another user's file in a sticky folder may only be renamed over by its owner, the folder's,
    // or a process with the right to pass over owners, which root has.
    const uid_t user = ::geteuid();
    if ((place.st_mode & S_ISVTX) != 0 && earlier.st_uid != user && place.st_uid != user &&
        user != 0) {
        return "a sticky folder and another user's file";
    }
    // An append-only folder takes new names but gives up none, so a rename over one fails.
    int flags = 0;
    if (posix::systemCalls().inodeFlags(folder, &flags) == 0 &&
        (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
        return "an append-only folder";
    }
    // A file mounted at the name is not the folder's to replace.
    unsigned long long fileMount = 0;
    unsigned long long folderMount = 0;
    if (earlier.st_dev != place.st_dev ||
        (posix::systemCalls().mountId(earlierFd, &fileMount) == 0 &&
         posix::systemCalls().mountId(folder, &folderMount) == 0 && fileMount != folderMount)) {
        return "a file mounted at the name";
    }
    // Both outputs must fit beside each other until the earlier one goes.
    unsigned long long free = 0;
    if (posix::systemCalls().freeBytes(folder, &free) == 0 && free < outputSize) {
        return "no room for a second output";
    }
    return nullptr;
}

// Reserves the bytes from \p from up to \p size for \p fd without changing its length; returns
// 0, or the error that says why not (0 too where the file system cannot reserve).
int reserveRoom(int fd, std::uint64_t size, std::uint64_t from = 0)
{
    if (size <= from) {
        return 0;
    }
    const int result = retryInterrupted([&] {
        return posix::systemCalls().fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                                              static_cast<off_t>(size - from));
    });
    if (result == 0 || cannotReserve(errno)) {
        return 0;
    }
    return errno;
}

// Gives the new output \p created what the earlier one \p earlier had; false, errno telling why,
// when any of it cannot be given.
bool carryOver(int created, int earlierFd, const struct stat &earlier)
{
    struct stat made
    {
    };
    if (fstatOf(created, made) != 0) {
        return false;
    }
    if ((made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) &&
        posix::systemCalls().fchown(created, earlier.st_uid, earlier.st_gid) != 0) {
        return false;
    }
    return posix::systemCalls().copyAccessControl(earlierFd, created) == 0 &&
           posix::systemCalls().copyAttributes(earlierFd, created) == 0;
}

} // namespace

// The steps of createForSave and close, with the access to File's insides they need.
struct SaveTarget
{
    // What stands at the output's name, opened for writing, locked and checked; no file when
    // nothing stands there.
    struct Earlier
    {
        File file;
        struct stat info
        {
        };
        bool linked = false; // a symbolic link or a file with other names, which the user set up
        bool exists() const noexcept { return file.m_handle >= 0; }
    };

    static Earlier openEarlier(const std::string &path, const FileIdentity &mustDiffer,
                               const FileStamp &mustDifferStamp);
    static std::optional<File> replacement(const std::string &path, Earlier &earlier,
                                           std::uint64_t outputSize);
    static int openNew(const std::string &path, std::string &temporary);
    static File adoptNew(const std::string &path, int created, std::string temporary,
                         std::uint64_t outputSize);
    static File inPlace(const std::string &path, Earlier &earlier, std::uint64_t outputSize);
};

SaveTarget::Earlier SaveTarget::openEarlier(const std::string &path, const FileIdentity &mustDiffer,
                                            const FileStamp &mustDifferStamp)
{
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
    Earlier earlier{File(-1, path)};
    struct stat own
    {
    };
    const bool symbolic =
        posix::systemCalls().lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    // Whatever stands at the path is looked at before it is opened for writing, so that no name
    // that leads to the loaded file ever opens it for writing.
    int fd = -1;
    const PathHandle named(path);
    if (named.fd() >= 0) {
        if (fstatOf(named.fd(), earlier.info) != 0) {
            throw CreateError(path, errorText(errno), systemError(errno));
        }
        refuseAllButAnotherFile(earlier.info);
        fd = reopen(named, path, O_RDWR);
    } else if (errno != ENOENT) {
        throw CreateError(path, errorText(errno), systemError(errno));
    } else if (!symbolic) {
        return earlier; // nothing there: the new output is all there will be
    } else {
        // A link that leads nowhere: the open creates its target.
        fd = posix::systemCalls().open(path.c_str(),
                                       O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        fresh = fd >= 0;
    }
    if (fd < 0) {
        throw CreateError(path, errorText(errno), systemError(errno));
    }
    earlier.file.m_handle = fd;
    // Once more on what was opened, as the path may lead elsewhere by now.
    if (fstatOf(fd, earlier.info) != 0) {
        throw CreateError(path, errorText(errno), systemError(errno));
    }
    refuseAllButAnotherFile(earlier.info);
    earlier.linked = symbolic || earlier.info.st_nlink > 1;
    lockAgainstOthers(fd, path, true, true);
    const int flags = posix::systemCalls().fcntlInt(fd, F_GETFL, 0);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
        posix::systemCalls().fcntlInt(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return earlier;
}

int SaveTarget::openNew(const std::string &path, std::string &temporary)
{
    // The new output has no name until it is complete, so that a kill leaves nothing behind;
    // where the file system has no unnamed files (or the descriptor folder is missing to name one
    // later), it has a name that says what it is.
    int created = -1;
    struct stat folderInfo
    {
    };
    if (posix::systemCalls().stat(posix::descriptorFolder(), &folderInfo) == 0) {
        created =
            posix::systemCalls().openUnnamed(folderOf(path).c_str(), O_RDWR | O_CLOEXEC, 0666);
    } else {
        errno = EOPNOTSUPP;
    }
    if (created < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temporary = partNameBeside(path);
        created = posix::systemCalls().open(temporary.c_str(),
                                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (created < 0) {
            temporary.clear();
        }
    }
    return created;
}

File SaveTarget::adoptNew(const std::string &path, int created, std::string temporary,
                          std::uint64_t outputSize)
{
    File file(created, path);
    file.m_replacing = true;
    file.m_temporary = std::move(temporary);
    file.m_outputSize = outputSize;
    return file;
}

std::optional<File> SaveTarget::replacement(const std::string &path, Earlier &earlier,
                                            std::uint64_t outputSize)
{
    const int earlierFd = fdOf(earlier.file.m_handle);
    const int folder = openFolder(path);
    File folderHolder(-1, path);
    folderHolder.m_folder = folder;
    if (whyNotReplace(earlier.info, folder, earlierFd, outputSize) != nullptr) {
        return std::nullopt;
    }
    std::string temporary;
    const int created = openNew(path, temporary);
    if (created < 0) {
        // A folder that takes no new files may still let its earlier output be rewritten.
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS || noRoom(error)) {
            return std::nullopt;
        }
        throw CreateError(path, errorText(error), systemError(error));
    }
    std::optional<File> file(adoptNew(path, created, std::move(temporary), outputSize));
    if (!carryOver(created, earlierFd, earlier.info)) {
        return std::nullopt;
    }
    if (const int error = reserveRoom(created, outputSize); error != 0) {
        if (noRoom(error)) {
            return std::nullopt;
        }
        throw WriteError("cannot make room for \"" + path + "\": " + errorText(error),
                         systemError(error));
    }
    file->m_folder = folder;
    folderHolder.m_folder = -1;
    file->m_replaced = earlier.file.m_handle;
    earlier.file.m_handle = -1;
    dropCachedPages(earlierFd);
    return file;
}

File SaveTarget::inPlace(const std::string &path, Earlier &earlier, std::uint64_t outputSize)
{
    File &file = earlier.file;
    const int fd = fdOf(file.m_handle);
    // What the earlier output holds has its room already; xfs would count it again, asking for
    // free room as large as the whole range.
    const auto held = static_cast<std::uint64_t>(earlier.info.st_size);
    if (const int error = reserveRoom(fd, outputSize, held); error != 0) {
        // Whatever was reserved behind the end goes again; the content was never touched.
        (void)posix::systemCalls().ftruncate(fd, earlier.info.st_size);
        throw WriteError("no room for \"" + path + "\": " + errorText(error), systemError(error));
    }
    // Its bytes come from another file from the first write on: no rights lent by set-ID bits
    // go with them then. Until that write the file stays as it was.
    if ((earlier.info.st_mode & 07000) != 0) {
        file.m_modeAtFirstWrite = earlier.info.st_mode & 0777;
    }
    file.m_replacing = false;
    file.m_outputSize = outputSize;
    return std::move(file);
}

File File::createForSave(const std::string &path, const FileIdentity &mustDiffer,
                         const FileStamp &mustDifferStamp, std::uint64_t outputSize)
{
    if (path.find('\0') != std::string::npos) {
        throw CreateError(path, "a path cannot hold a NUL byte");
    }
    if (path.empty()) {
        throw CreateError(path, "an empty path names no file");
    }
    struct rlimit limit
    {
    };
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        outputSize > limit.rlim_cur) {
        throw WriteError("\"" + path + "\" would be larger than the file-size limit allows",
                         systemError(EFBIG));
    }
    SaveTarget::Earlier earlier = SaveTarget::openEarlier(path, mustDiffer, mustDifferStamp);
    if (!earlier.exists()) {
        std::string temporary;
        const int created = SaveTarget::openNew(path, temporary);
        if (created < 0) {
            throw CreateError(path, errorText(errno), systemError(errno));
        }
        File file = SaveTarget::adoptNew(path, created, std::move(temporary), outputSize);
        file.m_folder = openFolder(path);
        if (const int error = reserveRoom(created, outputSize); error != 0) {
            throw WriteError("no room for \"" + path + "\": " + errorText(error),
                             systemError(error));
        }
        return file;
    }
    if (!earlier.linked) {
        if (std::optional<File> file = SaveTarget::replacement(path, earlier, outputSize)) {
            return std::move(*file);
        }
    }
    return SaveTarget::inPlace(path, earlier, outputSize);
}

void File::discardTemporary() noexcept
{
    if (!m_temporary.empty()) {
        posix::systemCalls().unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void File::close()
{
    const int fd = fdOf(m_handle);
    m_handle = -1;
    bool open = true;
    auto fail = [&](const std::string &what, std::error_code cause) {
        if (open) {
            posix::systemCalls().close(fd);
        }
        discardTemporary();
        throw WriteError(what, cause);
    };
    if (const int error = m_writeBackError.load(); error != 0) {
        fail("cannot write \"" + m_path + "\" to the disk: " + errorText(error),
             systemError(error));
    }
    // Written in place: an empty output had no first write to drop the set-ID bits at.
    if (!m_replacing && m_modeAtFirstWrite != 0) {
        (void)posix::systemCalls().fchmod(fd, m_modeAtFirstWrite);
        m_modeAtFirstWrite = 0;
    }
    // Cut to the new length, behind which the earlier content ends.
    if (!m_replacing && posix::systemCalls().ftruncate(fd, static_cast<off_t>(m_outputSize)) != 0) {
        fail("cannot cut \"" + m_path + "\" to its length: " + errorText(errno),
             systemError(errno));
    }
    // The data is on the disk before the name shows it, so that a power cut leaves the earlier
    // output or the whole new one; and a write-back that failed shows here at the latest.
    if (retryInterrupted([&] { return posix::systemCalls().fdatasync(fd); }) != 0 &&
        errno != EINVAL) {
        fail("cannot write \"" + m_path + "\" to the disk: " + errorText(errno),
             systemError(errno));
    }
    // An unnamed new output gets its name only now. Without an earlier output it takes the
    // output's own name at once, so that nothing else is ever named.
    bool named = false;
    if (m_replacing && m_temporary.empty()) {
        const std::string self = posix::descriptorFolder() + std::to_string(fd);
        const auto link = [&](const std::string &name) {
            return posix::systemCalls().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                               AT_SYMLINK_FOLLOW);
        };
        if (m_replaced < 0 && link(m_path) == 0) {
            named = true;
        } else if (m_replaced >= 0 || errno == EEXIST) {
            std::string name = partNameBeside(m_path);
            if (link(name) != 0) {
                fail("cannot name the new \"" + m_path + "\": " + errorText(errno),
                     systemError(errno));
            }
            m_temporary = std::move(name);
        } else {
            fail("cannot name the new \"" + m_path + "\": " + errorText(errno), systemError(errno));
        }
    }
    // The descriptor is gone after close whatever it returns, EINTR included, so it is never
    // retried; and any error means the data may not all have reached the file.
    open = false;
    if (posix::systemCalls().close(fd) != 0) {
        fail("cannot close \"" + m_path + "\": " + errorText(errno), systemError(errno));
    }
    if (!m_replacing) {
        return;
    }
    if (!named && posix::systemCalls().rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        fail("cannot put the new \"" + m_path + "\" in place: " + errorText(errno),
             systemError(errno));
    }
    m_temporary.clear();
    m_replacing = false;
    // The name is the folder's: flushed, the new output keeps it through a power cut. The output
    // is whole under its name already, so a failure here cannot bring the earlier one back; it
    // is reported all the same, as the save is not known to last.
    if (m_folder >= 0) {
        const int folder = fdOf(m_folder);
        m_folder = -1;
        const int synced = retryInterrupted([&] { return posix::systemCalls().fsync(folder); });
        const int error = errno;
        ::close(folder);
        if (synced != 0 && error != EINVAL) {
            throw WriteError("cannot write the folder of \"" + m_path +
                                 "\" to the disk: " + errorText(error),
                             systemError(error));
        }
    }
    // The earlier output has lost its name, and its pages go with this last descriptor of it:
    // a gigabyte takes a tenth of a second to free, which the run need not wait for.
    if (m_replaced >= 0) {
        const int replaced = fdOf(m_replaced);
        m_replaced = -1;
        // The thread takes the calls as they are now: a test may put the table back meanwhile.
        const posix::SystemCalls calls = posix::systemCalls();
        try {
            std::thread([replaced, calls] { unlockAndClose(replaced, &::close, calls); }).detach();
        } catch (...) {
            unlockAndClose(replaced, &::close, calls);
        }
    }
}

} // namespace korvani::fileio

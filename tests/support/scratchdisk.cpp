/*
 * Builds real file systems for tests: a tmpfs is mounted directly, while an ext4 or xfs goes
 * through an image file, its mkfs program and a loop device. requireDisk has to run before any
 * disk is made, because it moves the process into the mount namespace that keeps these mounts away
 * from other processes. A need the machine cannot meet ends the program with code 77, whereas a
 * later step that fails throws std::runtime_error. The functions at the end work on plain paths
 * and need no disk made here.
 */
#include "support/scratchdisk.h"

#include "support/childprocess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <linux/loop.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {

namespace {

constexpr const char *kMakeExt4 = "/usr/sbin/mkfs.ext4";
constexpr const char *kMakeXfs = "/usr/sbin/mkfs.xfs";

std::string errorText(int error)
{
    return std::strerror(error);
}

// Why the process cannot have mounts of its own, or nothing once it is in a namespace of its own.
std::optional<std::string> enterPrivateNamespace()
{
    // The lambda runs on the first call only; later calls get the same answer, a failure included,
    // so the process changes its namespace at most once.
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (::geteuid() != 0) {
            return "root's rights, to mount file systems (the test runs as uid " +
                   std::to_string(::geteuid()) + ")";
        }
        // Moves the calling thread, and the threads and children it starts later; a thread already
        // running stays in the old namespace.
        if (::unshare(CLONE_NEWNS) != 0) {
            return "a mount namespace of its own: unshare(CLONE_NEWNS): " + errorText(errno);
        }
        // A new namespace copies the mounts along with their propagation, so a shared mount would
        // still pass new mounts on to the original namespace. MS_REC turns that off for the whole
        // tree under the root.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return "private mounts: " + errorText(errno);
        }
        return std::nullopt;
    }();
    return reason;
}

void makeImage(const std::string &image, std::uint64_t bytes)
{
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Sets only the length, so the image is sparse: it reads as zeros and takes room as blocks get
    // written.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        throw std::runtime_error("cannot make the image " + image + ": " + errorText(errno));
    }
    ::close(fd);
}

void run(const std::vector<std::string> &argv)
{
    const ChildResult result = runChild(argv);
    if (!result.exited || result.exitCode != 0) {
        throw std::runtime_error(argv[0] + ": " + result.describe());
    }
}

// A descriptor of a loop device over \p image, buffered (no direct I/O), so that the image file
// holds exactly what the file system has sent to the device; the system detaches it once it is
// neither open nor mounted. Other programs take loop devices too: a device taken between the
// look for a free one and the attach is passed over.
int attachLoop(const std::string &image, std::string &device)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
        // Saved at once, since the close below may overwrite errno.
        const int lookError = errno;
        if (control >= 0) {
            ::close(control);
        }
        if (number < 0) {
            throw std::runtime_error("no free loop device: " + errorText(lookError));
        }
        // Number 7 gives /dev/loop7; the caller mounts by this name.
        device = "/dev/loop" + std::to_string(number);
        const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            throw std::runtime_error("cannot open " + device + ": " + errorText(errno));
        }
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (backing < 0) {
            ::close(loop);
            throw std::runtime_error("cannot open " + image + ": " + errorText(errno));
        }
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        // The device detaches at its last close, so the caller must hold the returned descriptor
        // until the mount has taken over.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const int attached = ::ioctl(loop, LOOP_CONFIGURE, &config);
        const int error = errno;
        ::close(backing);
        if (attached == 0) {
            return loop;
        }
        ::close(loop);
        // EBUSY means that another program attached this device first, so the next round asks for
        // a new number; any other error ends the search.
        if (error != EBUSY) {
            throw std::runtime_error("cannot attach " + device + ": " + errorText(error));
        }
    }
    throw std::runtime_error("every free loop device was taken by others meanwhile");
}

// The type name as mount() expects it, in lower case, unlike nameOf.
const char *typeOf(DiskKind kind)
{
    switch (kind) {
    case DiskKind::Tmpfs:
        return "tmpfs";
    case DiskKind::Ext4:
        return "ext4";
    case DiskKind::Xfs:
        return "xfs";
    }
    return "";
}

} // namespace

const char *nameOf(DiskKind kind)
{
    switch (kind) {
    case DiskKind::Tmpfs:
        return "Tmpfs";
    case DiskKind::Ext4:
        return "Ext4";
    case DiskKind::Xfs:
        return "Xfs";
    }
    return "";
}

void endForMissing(const std::string &what)
{
    // Null when no test is running; the name parts are then printed as empty strings.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "%s%s%s needs %s (tools/install-deps.sh test); ending with 77\n",
                 test != nullptr ? test->test_suite_name() : "", test != nullptr ? "." : "",
                 test != nullptr ? test->name() : "", what.c_str());
    // _Exit need not flush the C streams, so output still buffered could be lost without these
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(77);
}

void requireTools(std::initializer_list<std::string_view> tools)
{
    for (const std::string_view tool : tools) {
        // The copy supplies the terminating zero that access() needs and a string_view does not
        // promise.
        if (::access(std::string(tool).c_str(), X_OK) != 0) {
            endForMissing(std::string(tool));
        }
    }
}

void requireDisk(DiskKind kind)
{
    if (const auto reason = enterPrivateNamespace()) {
        endForMissing(*reason);
    }
    if (kind == DiskKind::Ext4) {
        requireTools({kMakeExt4});
    } else if (kind == DiskKind::Xfs) {
        requireTools({kMakeXfs});
    }
    if (kind != DiskKind::Tmpfs && ::access("/dev/loop-control", R_OK | W_OK) != 0) {
        endForMissing("loop devices (/dev/loop-control)");
    }
}

// Only records the values; mountImage makes the folder and mounts the image afterwards.
ScratchDisk::ScratchDisk(DiskKind kind, std::string image, std::string mountPoint)
    : m_kind(kind), m_root(std::move(mountPoint)), m_image(std::move(image))
{
}

ScratchDisk::ScratchDisk(DiskKind kind, const std::string &mountPoint, std::uint64_t bytes)
    : m_kind(kind), m_root(mountPoint)
{
    std::filesystem::create_directory(m_root);
    if (kind == DiskKind::Tmpfs) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("korvani-test", m_root.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            throw std::runtime_error("cannot mount a tmpfs: " + errorText(errno));
        }
        // m_image stays empty here, which is how image() tells that a tmpfs has none.
        return;
    }
    // For the mount point /tmp/a this is /tmp/a.img, beside the folder, so the mount does not hide
    // it.
    m_image = mountPoint + ".img";
    makeImage(m_image, bytes);
    if (kind == DiskKind::Ext4) {
        // No blocks kept back for root, so that a disk made full is full for root too; the
        // tables written now, so that no later write-back of the kernel's changes the image.
        run({kMakeExt4, "-q", "-F", "-m", "0", "-E", "lazy_itable_init=0,lazy_journal_init=0",
             m_image});
    } else {
        run({kMakeXfs, "-q", "-f", m_image});
    }
    mountOnLoop(0, "");
}

std::unique_ptr<ScratchDisk> ScratchDisk::mountImage(DiskKind kind, const std::string &image,
                                                     const std::string &mountPoint)
{
    // make_unique could not reach the private constructor.
    std::unique_ptr<ScratchDisk> disk(new ScratchDisk(kind, image, mountPoint));
    std::filesystem::create_directory(mountPoint);
    // A copy of a mounted xfs has the same identity as the original, which xfs refuses unless
    // told otherwise.
    disk->mountOnLoop(MS_RDONLY, kind == DiskKind::Xfs ? "nouuid" : "");
    return disk;
}

void ScratchDisk::mountOnLoop(unsigned long flags, const std::string &options)
{
    std::string device;
    // Kept open across the mount: closing it earlier would detach the device. Afterwards the
    // mounted file system holds the device, and if the mount failed, the close releases it.
    const int loop = attachLoop(m_image, device);
    const int mounted =
        ::mount(device.c_str(), m_root.c_str(), typeOf(m_kind), flags, options.c_str());
    const int error = errno;
    ::close(loop);
    if (mounted != 0) {
        throw std::runtime_error(std::string("cannot mount the ") + typeOf(m_kind) + " on " +
                                 device + ": " + errorText(error));
    }
}

ScratchDisk::~ScratchDisk()
{
    ::umount2(m_root.c_str(), MNT_DETACH);
}

void setInodeFlags(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int current = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    if (set) {
        // The set call replaces all the flags, so the new ones are added to those just read; flags
        // already there stay, and none can be cleared this way.
        current |= flags;
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    }
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!set) {
        throw std::runtime_error("cannot set the inode flags of " + path + ": " + errorText(error));
    }
}

void writeAndFlush(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    // A write may take only part: if 4 of 10 bytes go, the next round offers the remaining 6. With
    // no bytes the loop is skipped, and the file is still created or emptied, then flushed.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = put > 0;
        done += written ? static_cast<std::size_t>(put) : 0;
    }
    written = written && ::fdatasync(fd) == 0;
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        throw std::runtime_error("cannot write and flush " + path + ": " + errorText(error));
    }
}

std::uint64_t freeBytes(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct statvfs info
    {
    };
    // syncfs comes first because a file system may allocate blocks only at write-back, and the
    // count would otherwise miss pending data.
    const bool known = fd >= 0 && ::syncfs(fd) == 0 && ::fstatvfs(fd, &info) == 0;
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!known) {
        throw std::runtime_error("cannot tell the free room of " + path + ": " + errorText(error));
    }
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 make 4096000 bytes. The cast
    // keeps the product in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

} // namespace korvani::test

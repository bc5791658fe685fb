// A chosen file on a file system that keeps whole seconds (exFAT, through its FUSE driver and a
// loop device, in a mount namespace of this process alone): a change of the same size whose times
// are set back, as `cp -p` or `rsync -t` leave them, looks unchanged to its size and times. The
// mapped bytes must still tell, so the run ends not found with no output.

#include "support/childprocess.h"
#include "support/testfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";

// Why this process cannot mount a file system of its own, or nothing when it can.
std::optional<std::string> privateMountsUnavailable()
{
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (::geteuid() != 0) {
            return "not running as root";
        }
        for (const char *tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse"}) {
            if (::access(tool, X_OK) != 0) {
                return std::string(tool) + " is missing (tools/install-deps.sh test)";
            }
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making mounts private: ") + std::strerror(errno);
        }
        return std::nullopt;
    }();
    return reason;
}

// An exFAT file system in an image file, on a loop device that goes with its last user, mounted
// by the FUSE driver at \p mountPoint until destroyed.
class ExfatDisk
{
public:
    ExfatDisk(const std::string &image, const std::string &mountPoint) : m_mountPoint(mountPoint)
    {
        {
            const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::ftruncate(fd, off_t{32} << 20) != 0) {
                throw std::runtime_error("cannot make the image " + image);
            }
            ::close(fd);
        }
        const ChildResult made = runChild({"/usr/sbin/mkfs.exfat", image});
        if (!made.exited || made.exitCode != 0) {
            throw std::runtime_error("mkfs.exfat: " + made.describe());
        }
        // The loop device stays while this descriptor of it is open, and then while mounted.
        const int loop = attachLoop(image);
        makeFolder(mountPoint);
        const ChildResult mounted = runChild(
            {"/usr/sbin/mount.exfat-fuse", "/proc/self/fd/" + std::to_string(loop), mountPoint});
        ::close(loop);
        if (!mounted.exited || mounted.exitCode != 0) {
            throw std::runtime_error("mount.exfat-fuse: " + mounted.describe());
        }
    }
    ~ExfatDisk() { ::umount2(m_mountPoint.c_str(), MNT_DETACH); }
    ExfatDisk(const ExfatDisk &) = delete;
    ExfatDisk &operator=(const ExfatDisk &) = delete;

private:
    // A descriptor of a free loop device over \p image, which the system detaches once it is
    // neither open nor mounted.
    static int attachLoop(const std::string &image)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
        if (control >= 0) {
            ::close(control);
        }
        if (number < 0) {
            throw std::runtime_error(std::string("no free loop device: ") + std::strerror(errno));
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const int loop = ::open(device.c_str(), O_RDWR);
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const bool attached = loop >= 0 && backing >= 0 &&
                              ::ioctl(loop, LOOP_SET_FD, backing) == 0 &&
                              ::ioctl(loop, LOOP_SET_STATUS64, &info) == 0;
        const int error = errno;
        if (backing >= 0) {
            ::close(backing);
        }
        if (!attached) {
            if (loop >= 0) {
                ::close(loop);
            }
            throw std::runtime_error("cannot attach " + device + ": " + std::strerror(error));
        }
        return loop;
    }

    std::string m_mountPoint;
};

struct Stamp
{
    off_t size;
    timespec modified;
    timespec changed;
};

Stamp stampOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return {info.st_size, info.st_mtim, info.st_ctim};
}

bool operator==(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Turns the dot in the middle of a kept line into a line break and sets the times back: the
// lines the load cut are no longer the file's lines, and nothing but its bytes says so.
void breakALineUnseen(const std::string &path, std::size_t at)
{
    const Stamp before = stampOf(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\n", 1, static_cast<off_t>(at)), 1);
    ::close(fd);
    const timespec times[2] = {before.modified, before.modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const Stamp after = stampOf(path);
    ASSERT_EQ(after.size, before.size);
    ASSERT_TRUE(after.modified == before.modified);
    ASSERT_TRUE(after.changed == before.changed) << "this file system keeps a change time";
}

TEST(WholeSecondFileSystem, AChangeItsTimesDoNotShowEndsNotFoundWithoutOutput)
{
    if (const auto reason = privateMountsUnavailable()) {
        GTEST_SKIP() << "no exFAT can be mounted (" << *reason << ")";
    }
    TempDir dir;
    const ExfatDisk disk(dir.file("exfat.img"), dir.file("exfat"));
    const std::string chosen = dir.file("exfat/liste.txt");
    std::string input;
    for (int i = 0; i < 200000; ++i) {
        input += (i % 7 == 0 ? "Muster " : "Zeile ") + std::to_string(i) + "......\n";
    }
    writeFile(chosen, input);
    const std::size_t dot = input.find("......", input.size() / 2) + 3;

    ChildLimits limits = memoryCeiling();
    limits.environment.push_back("KORVANI_BENCH_STOP_AFTER_LOAD=1");
    int stops = 0;
    limits.whenStopped = [&](pid_t) {
        ++stops;
        breakALineUnseen(chosen, dot);
    };
    const ChildResult result = runBench(kSearchText, chosen, limits);

    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotFound) << result.describe();
    EXPECT_EQ(result.standardError, notFoundLine(chosen));
    EXPECT_FALSE(exists(chosen + "2"));
}

} // namespace
} // namespace korvani::test

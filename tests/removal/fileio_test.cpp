/*
 * Runs TLineList loads and saves, and file stamps, on real files in a temporary folder under
 * awkward conditions: locked, linked, fifos and devices, short or failing system calls, and file
 * systems without locks or inode numbers. A test that forces a result first holds a ForcedCalls,
 * then puts a replacement into posix::systemCalls(), runs ordinary loads and saves, and checks the
 * exception type and the bytes left on disk. The replacements capture nothing, so they keep their
 * state in globals of this namespace, and a test that relies on a starting value sets it itself.
 */
#include "closefailure.h"
#include "errors.h"
#include "linelist.h"
#include "lockholder.h"
#include "posixcalls.h"
#include "testfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <ostream>
#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace korvani {
namespace {

// Answers as a file system that cannot map files does, with MAP_FAILED and ENODEV, so a load has
// to fall back to the read calls.
void *refuseToMap(void *, size_t, int, int, int, off_t)
{
    errno = ENODEV;
    return MAP_FAILED;
}

// Replaces some system calls, and the size from which reads are split, for the life of a test.
// Files are read, not mapped, so that the forced reads are the ones that load them.
class ForcedCalls
{
public:
    // Copies both tables and the threshold before changing anything, so the destructor restores
    // exactly what the test found.
    ForcedCalls()
        : m_saved(posix::systemCalls()), m_savedMapping(posix::mappingCalls()),
          m_threshold(posix::parallelReadThreshold())
    {
        posix::mappingCalls().mmap = refuseToMap;
    }
    // Runs as well when a fatal assertion leaves the test early, so no replacement leaks into the
    // next test.
    ~ForcedCalls()
    {
        posix::systemCalls() = m_saved;
        posix::mappingCalls() = m_savedMapping;
        posix::parallelReadThreshold() = m_threshold;
    }
    // A copy would restore the saved tables a second time, perhaps over replacements installed
    // later.
    ForcedCalls(const ForcedCalls &) = delete;
    ForcedCalls &operator=(const ForcedCalls &) = delete;

private:
    posix::SystemCalls m_saved;
    posix::MappingCalls m_savedMapping;
    std::size_t m_threshold;
};

// Counts down the writes that still succeed, or counts up the calls so that every n-th is
// interrupted. Tests that count down set it first; those that count up work from any start.
int g_callsLeft = 0;

TEST(Locking, AFileLockedByAnotherProgramNeitherLoadsNorIsOverwritten)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    test::writeFile(input, "a\n");
    test::writeFile(output, "precious");

    TLineList list;
    {
        test::LockHolder holder(input);
        EXPECT_THROW(list.LoadFromFile(input), OpenError);
    }
    // The same list and path must work once the holder is gone, which shows that the lock alone
    // caused the refusal.
    list.LoadFromFile(input);
    {
        test::LockHolder holder(output);
        EXPECT_THROW(list.SaveToFile(output), CreateError);
        // A save that emptied the output before it had the lock would leave nothing here.
        EXPECT_EQ(test::readFile(output), "precious");
    }
    list.SaveToFile(output);
    EXPECT_EQ(test::readFile(output), "a\r\n");
}

TEST(SameFile, ALinkToTheLoadedFileIsACreateFailureAndTheFileKeepsItsBytes)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    // A hard link is a second name for the same inode and a symbolic link resolves to it, so
    // comparing path strings would miss both.
    ASSERT_EQ(::link(input.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft").c_str()), 0);

    TLineList list;
    list.LoadFromFile(input);
    for (const char *name : {"in.txt", "hard", "soft"}) {
        EXPECT_THROW(list.SaveToFile(dir.file(name)), CreateError) << name;
        // The text has a bare LF and no final break, so a rewrite would show as "keep\r\nme\r\n".
        EXPECT_EQ(test::readFile(input), "keep\nme") << name;
    }
}

TEST(Stamp, TellsAChangedFileFromTheSameAndHardLinksApartFromNothing)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "one\n");
    ASSERT_EQ(::link(input.c_str(), dir.file("hard").c_str()), 0);

    const fileio::FileStamp before = fileio::File::openForLoad(input).stamp();
    ASSERT_TRUE(before.known);
    EXPECT_EQ(before.size, 4U);
    // The original name and the hard link count one each.
    EXPECT_EQ(before.links, 2U);
    EXPECT_EQ(fileio::File::openForLoad(dir.file("hard")).stamp(), before);

    // Same size, and a clock tick may not have passed: the modification time set here tells.
    test::writeFile(input, "two\n");
    // UTIME_OMIT leaves the access time alone. The modification time is held in nanoseconds, so
    // the division gives whole seconds: 100'000'000'005 would become second 40 and 7 ns, a minute
    // back and different from before.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {before.modified / 1'000'000'000 - 60, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), times, 0), 0);
    const fileio::FileStamp after = fileio::File::openForLoad(input).stamp();
    EXPECT_EQ(after.size, before.size);
    EXPECT_NE(after, before);
}

TEST(NotRegular, FifosAndDevicesAreOpenFailuresAtOnce)
{
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TLineList list;
    EXPECT_THROW(list.LoadFromFile(fifo), OpenError); // would block forever if opened plainly
    // This device opens without waiting but has no end, so a load that only avoided blocking would
    // read on forever.
    EXPECT_THROW(list.LoadFromFile("/dev/zero"), OpenError);
    EXPECT_THROW(list.SaveToFile(fifo), CreateError);
    // The null device accepts and drops every byte, so a save to it would seem to succeed and
    // leave nothing.
    EXPECT_THROW(list.SaveToFile("/dev/null"), CreateError);
}

// The system would see only the part before the NUL and open some other file.
TEST(Paths, ANulInsideAPathNamesNoFile)
{
    test::TempDir dir;
    const std::string shortName = dir.file("a");
    test::writeFile(shortName, "a\n");
    // The NUL comes from a counted string, because appending the literal "\0b" would stop at its
    // first byte and add nothing.
    const std::string withNul = shortName + std::string(1, '\0') + "b";
    TLineList list;
    EXPECT_THROW(list.LoadFromFile(withNul), OpenError);
    list.setText("x\n");
    EXPECT_THROW(list.SaveToFile(withNul), CreateError);
    EXPECT_EQ(test::readFile(shortName), "a\n");
}

TEST(ProcFiles, AFileThatClaimsNoSizeIsReadToItsEnd)
{
    TLineList list;
    // Files under /proc report a size of 0 and still yield text, so only a read that returns 0
    // marks the end.
    list.LoadFromFile("/proc/self/status");
    ASSERT_GT(list.Count(), 3);
    EXPECT_EQ(list.Get(0).substr(0, 5), "Name:");
}

TEST(Seam, InterruptedAndPartialReadsAndWritesAreCarriedOn)
{
    ForcedCalls forced;
    // Every second call is interrupted and the others give at most 3 bytes, so the 23 bytes of
    // input need at least eight successful reads, each carrying on where the last one stopped.
    posix::systemCalls().read = [](int fd, void *data, size_t size) -> ssize_t {
        if (++g_callsLeft % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().read(fd, data, size < 3 ? size : 3);
    };
    // The 27 bytes of output need at least six successful writes of up to 5 bytes. With every
    // third call interrupted, at least two interruptions fall among them wherever the counter
    // stands.
    posix::systemCalls().write = [](int fd, const void *data, size_t size) -> ssize_t {
        if (++g_callsLeft % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().write(fd, data, size < 5 ? size : 5);
    };
    test::TempDir dir;
    test::writeFile(dir.file("in"), "alpha\nbeta\rgamma\r\ndelta");
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
}

TEST(Seam, AWriteThatStallsOrFailsIsAWriteFailureAndKeepsWhatWasWritten)
{
    for (const bool stall : {true, false}) {
        ForcedCalls forced;
        // Two writes of 4 bytes pass, so "abcdefghij\r\n" breaks off after "abcdefgh", and no byte
        // of the longer old content may remain behind it.
        g_callsLeft = 2;
        // A write that returns 0 sets no error and makes no progress, so the save must give up
        // instead of looping. Both lambdas capture nothing and convert to the same function
        // pointer type, which gives the conditional its common type.
        posix::systemCalls().write = stall ? [](int fd, const void *data, size_t size) -> ssize_t {
            return g_callsLeft-- > 0 ? posix::realSystemCalls().write(fd, data, size < 4 ? size : 4)
                                     : 0;
        }
        : [](int fd, const void *data, size_t size) -> ssize_t {
              if (g_callsLeft-- > 0) {
                  return posix::realSystemCalls().write(fd, data, size < 4 ? size : 4);
              }
              errno = ENOSPC;
              return -1;
          };
        test::TempDir dir;
        test::writeFile(dir.file("out"), "old content");
        TLineList list;
        list.setText("abcdefghij\n");
        EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
        EXPECT_EQ(test::readFile(dir.file("out")), "abcdefgh");
    }
}

// A save of many blocks, copied on several threads while earlier ones are written: a disk that
// fills up in the middle ends it with what was written before, in order, and nothing after.
TEST(Seam, ADiskThatFillsUpDuringALargeSaveKeepsTheTextUpToThere)
{
    ForcedCalls forced;
    // Five writes pass in full, whatever their size, and each later one finds the disk full.
    g_callsLeft = 5;
    posix::systemCalls().write = [](int fd, const void *data, size_t size) -> ssize_t {
        if (g_callsLeft-- > 0) {
            return posix::realSystemCalls().write(fd, data, size);
        }
        errno = ENOSPC;
        return -1;
    };
    std::string text;
    std::string expected;
    for (int i = 0; expected.size() < (std::size_t{40} << 20); ++i) {
        // Line lengths vary from the bare number to 96 bytes more, so breaks fall at irregular
        // offsets and a block out of order shows.
        const std::string line =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        text += line + "\n";
        expected += line + "\r\n";
    }
    test::TempDir dir;
    TLineList list;
    list.setText(text);
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    const std::string written = test::readFile(dir.file("out"));
    EXPECT_GT(written.size(), std::size_t{4} << 20);
    EXPECT_LT(written.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(written == expected.substr(0, written.size()));
}

TEST(Seam, AReadErrorIsALoadFailureAndKeepsTheList)
{
    ForcedCalls forced;
    // This is reached only because ForcedCalls refuses the mapping; a mapped file would load
    // without a single read.
    posix::systemCalls().read = [](int, void *, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    test::TempDir dir;
    test::writeFile(dir.file("in"), "x\n");
    TLineList list;
    list.setText("kept");
    EXPECT_THROW(list.LoadFromFile(dir.file("in")), OpenError);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "kept");
}

TEST(SplitReads, ReadInSlicesTheFileArrivesWholeAndInOrder)
{
    ForcedCalls forced;
    // A threshold of one byte sends even this small file through the split read.
    posix::parallelReadThreshold() = 1;
    // Short and interrupted reads in every slice.
    posix::systemCalls().pread = [](int fd, void *data, size_t size, off_t offset) -> ssize_t {
        // Slices may be read at the same time, so the shared counter needs an atomic step; a plain
        // increment would be a data race.
        if (__atomic_add_fetch(&g_callsLeft, 1, __ATOMIC_RELAXED) % 5 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().pread(fd, data, size < 7 ? size : 7, offset);
    };
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        // Each line holds its own index, so a slice stored at the wrong place or a lost byte shows
        // as a wrong line.
        text += std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    }
    test::TempDir dir;
    test::writeFile(dir.file("in"), text);
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    ASSERT_EQ(list.Count(), 20000);
    std::int32_t wrong = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        // Every wrong line is counted, but only the first five are reported.
        if (list.Get(i) != std::to_string(i) && ++wrong <= 5) {
            ADD_FAILURE() << "line " << i << " is \"" << list.Get(i) << "\"";
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SplitReads, AFailingSliceIsALoadFailure)
{
    ForcedCalls forced;
    posix::parallelReadThreshold() = 1;
    posix::systemCalls().pread = [](int fd, void *data, size_t size, off_t offset) -> ssize_t {
        // Reads that start at or below offset 1000 still succeed, so part of the file arrives, and
        // one failing read must be enough to refuse the whole.
        if (offset > 1000) {
            errno = EIO;
            return -1;
        }
        return posix::realSystemCalls().pread(fd, data, size, offset);
    };
    test::TempDir dir;
    test::writeFile(dir.file("in"), std::string(100000, 'x'));
    TLineList list;
    EXPECT_THROW(list.LoadFromFile(dir.file("in")), OpenError);
    EXPECT_EQ(list.Count(), 0);
}

// ---- A write-back error that shows only when the file is closed (NFS, SMB, FUSE) ----

int g_closes = 0;

// Really closes the file before it reports the error, as Linux does: the descriptor is gone even
// though close failed. A second close could hit a descriptor that has been handed out again, hence
// the counter.
int closeThenReportEio(int fd)
{
    ++g_closes;
    posix::realSystemCalls().close(fd);
    // Set after the real call, which could change errno itself.
    errno = EIO;
    return -1;
}

TEST(Seam, AnErrorAtCloseIsAWriteFailureAndTheFileIsClosedOnce)
{
    ForcedCalls forced;
    test::expectAnErrorAtCloseIsAWriteFailure(
        [] { posix::systemCalls().close = closeThenReportEio; }, g_closes);
}

TEST(Seam, AnErrorAtCloseAfterReadingLosesNothing)
{
    ForcedCalls forced;
    posix::systemCalls().close = closeThenReportEio;
    // An earlier test may have left its closes in the counter.
    g_closes = 0;
    test::TempDir dir;
    test::writeFile(dir.file("in"), "eins\nzwei");
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    EXPECT_EQ(g_closes, 0); // open as long as its lines are the list's
    // The next load lets go of the file, even one that fails; the lines stay.
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);
    // The missing file was never opened, so the one close is that of the first file.
    EXPECT_EQ(g_closes, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), "zwei");
}

// ---- File systems without locks ----

int g_lockError = 0;

int failToLock(int, int)
{
    errno = g_lockError;
    return -1;
}

struct LockFailure
{
    // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char *name;
    int error;
    bool heldElsewhere; // the lock is someone else's, not missing
};

void PrintTo(const LockFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

class LockCall : public testing::TestWithParam<LockFailure>
{
};

TEST_P(LockCall, OnlyALockHeldElsewhereStopsTheLoadAndTheSave)
{
    ForcedCalls forced;
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    test::writeFile(input, "a\nb");
    test::writeFile(output, "earlier output");
    TLineList list;
    list.setText("kept\n");
    posix::systemCalls().flock = failToLock;
    g_lockError = GetParam().error;

    // Only EWOULDBLOCK says that someone holds the lock. The other errors say that locking does
    // not work there, and refusing those would make every file on such a system unusable.
    if (GetParam().heldElsewhere) {
        EXPECT_THROW(list.LoadFromFile(input), OpenError);
        EXPECT_EQ(list.Get(0), "kept");
        EXPECT_THROW(list.SaveToFile(output), CreateError);
        EXPECT_EQ(test::readFile(output), "earlier output");
    } else {
        list.LoadFromFile(input);
        EXPECT_EQ(list.Count(), 2);
        list.SaveToFile(output);
        EXPECT_EQ(test::readFile(output), "a\r\nb\r\n");
    }
}

// EOPNOTSUPP and ENOTSUP are one number on Linux but may differ on other systems, so each has its
// row.
INSTANTIATE_TEST_SUITE_P(Locking, LockCall,
                         testing::Values(LockFailure{"HeldElsewhere", EWOULDBLOCK, true},
                                         LockFailure{"NoLockManager", ENOLCK, false},
                                         LockFailure{"NotSupported", EOPNOTSUPP, false},
                                         LockFailure{"NotSupportedByTheOtherName", ENOTSUP, false},
                                         LockFailure{"NotImplemented", ENOSYS, false},
                                         LockFailure{"NotLockable", EINVAL, false}),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- File systems that number no files ----

int fstatWithoutInode(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    // Only the inode number is wiped; size, kind and times stay real.
    info->st_ino = 0;
    return result;
}

// Every file there has inode 0, so that number cannot tell two files apart: it must not make
// another file look like the loaded one.
TEST(SameFile, AnInodeNumberOfZeroTellsNothingAndRefusesNoSave)
{
    ForcedCalls forced;
    posix::systemCalls().fstat = fstatWithoutInode;
    test::TempDir dir;
    test::writeFile(dir.file("in.txt"), "a\n");
    test::writeFile(dir.file("other.txt"), "b\n");
    TLineList list;
    list.LoadFromFile(dir.file("in.txt"));
    // Both files lie in one folder and share its device number, so a comparison by device and
    // inode alone would take them for the same file and refuse this save.
    list.SaveToFile(dir.file("other.txt"));
    EXPECT_EQ(test::readFile(dir.file("other.txt")), "a\r\n");
}

} // namespace
} // namespace korvani

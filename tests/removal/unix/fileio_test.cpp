#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/unix/posixcalls.h"
#include "support/closefailure.h"
#include "support/filescenarios.h"
#include "support/heldelsewhere.h"
#include "support/lockholder.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"
#include "support/writewatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>

#include <gtest/gtest.h>

namespace korvani {
namespace {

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
    ForcedCalls() { posix::mappingCalls().mmap = refuseToMap; }

private:
    test::ScopedCalls<posix::SystemCalls> m_saved{posix::systemCalls()};
    test::ScopedCalls<posix::MappingCalls> m_savedMapping{posix::mappingCalls()};
    test::ScopedCalls<std::size_t> m_threshold{posix::parallelReadThreshold()};
    test::ScopedCalls<const char *> m_descriptors{posix::descriptorFolder()};
};

int g_callsLeft = 0;

int fstatWithoutInode(int fd, struct stat *info);

struct HeldLock
{
    const char *name;
    test::LockKind kind;
    bool stopsTheLoad; // held on the chosen file
};

void PrintTo(const HeldLock &lock, std::ostream *out)
{
    *out << lock.name;
}

class LockedElsewhere : public testing::TestWithParam<HeldLock>
{
};

// Any lock on the output stops the save; on the chosen file, only a lock that keeps readers out
// stops the load, so that another reader's shared lock does not.
TEST_P(LockedElsewhere, StopsWhatTheLockForbidsAndNothingElse)
{
    test::expectAFileHeldElsewhere(
        [](const std::string &path) {
            return std::make_unique<test::LockHolder>(path, GetParam().kind);
        },
        GetParam().stopsTheLoad, [] {});
}

INSTANTIATE_TEST_SUITE_P(
    Locking, LockedElsewhere,
    testing::Values(HeldLock{"Flock", test::LockKind::Flock, true},
                    HeldLock{"SharedFlock", test::LockKind::SharedFlock, false},
                    HeldLock{"Lockf", test::LockKind::Lockf, true},
                    HeldLock{"SharedRecordLock", test::LockKind::SharedRecordLock, false}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Leases, as the NFS server and Samba hold them ----

// The open waits until the holder has given its lease back, as any blocking open does, instead
// of failing at once; FIFOs and devices still never block it (NotRegular below).
TEST(Leases, TheLoadAndTheSaveWaitForALeaseToBeGivenBack)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("in.txt2");
    test::writeFile(input, "eins\nzwei\n");
    test::writeFile(output, "earlier output");

    TLineList list;
    {
        // Any open breaks a write lease.
        test::LeaseHolder holder(input, F_WRLCK);
        list.LoadFromFile(input);
        EXPECT_TRUE(holder.wasBroken());
    }
    ASSERT_EQ(list.Count(), 2);
    list.Delete(0);
    {
        // Only an open for writing breaks a read lease.
        test::LeaseHolder holder(output, F_RDLCK);
        list.SaveToFile(output);
        EXPECT_TRUE(holder.wasBroken());
    }
    EXPECT_EQ(test::readFile(output), "zwei\r\n");
}

TEST(SameFile, ALinkToTheLoadedFileIsACreateFailureAndTheFileKeepsItsBytes)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    ASSERT_EQ(::link(input.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft").c_str()), 0);

    TLineList list;
    list.LoadFromFile(input);
    test::WriteWatch watch(input);
    for (const char *name : {"in.txt", "hard", "soft"}) {
        EXPECT_THROW(list.SaveToFile(dir.file(name)), CreateError) << name;
        EXPECT_EQ(test::readFile(input), "keep\nme") << name;
        // Not even opened for writing, under whichever name.
        EXPECT_FALSE(watch.sawAWrite()) << name;
    }
}

// Nothing stands behind the name to be looked at first: the save makes the file the link names,
// and that file is new, so it is never taken for the loaded one, even where only stamps tell.
TEST(SameFile, AnOutputNameThatLinksToNothingMakesTheFileItNames)
{
    for (auto *const fstat : {posix::realSystemCalls().fstat, &fstatWithoutInode}) {
        ForcedCalls forced;
        posix::systemCalls().fstat = fstat;
        test::TempDir dir;
        test::writeFile(dir.file("in.txt"), "");
        ASSERT_EQ(::symlink("target.txt", dir.file("in.txt2").c_str()), 0);
        TLineList list;
        list.LoadFromFile(dir.file("in.txt"));
        list.SaveToFile(dir.file("in.txt2"));
        EXPECT_TRUE(test::exists(dir.file("target.txt")));
        EXPECT_EQ(test::readFile(dir.file("in.txt2")), "");
    }
}

// Where /proc is not mounted, a file is opened again by its path: still only a regular file, and
// still never a second name of the loaded file.
TEST(WithoutProc, OnlyARegularFileOpensAndALinkToTheLoadedFileIsRefused)
{
    ForcedCalls forced;
    posix::descriptorFolder() = "/nonexistent-korvani-folder/";
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "eins\nzwei\n");
    test::writeFile(dir.file("old.txt"), "earlier output, longer than the new one");
    ASSERT_EQ(::link(input.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);

    TLineList list;
    list.LoadFromFile(input);
    ASSERT_EQ(list.Count(), 2);
    test::WriteWatch watch(input);
    for (const char *name : {"in.txt", "hard", "soft"}) {
        EXPECT_THROW(list.SaveToFile(dir.file(name)), CreateError) << name;
        EXPECT_FALSE(watch.sawAWrite()) << name;
    }
    EXPECT_EQ(test::readFile(input), "eins\nzwei\n");
    EXPECT_THROW(list.LoadFromFile(dir.file("fifo")), OpenError);
    EXPECT_THROW(list.SaveToFile(dir.file("fifo")), CreateError);
    list.SaveToFile(dir.file("old.txt"));
    EXPECT_EQ(test::readFile(dir.file("old.txt")), "eins\r\nzwei\r\n");
    list.SaveToFile(dir.file("new.txt"));
    EXPECT_EQ(test::readFile(dir.file("new.txt")), "eins\r\nzwei\r\n");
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
    EXPECT_EQ(before.links, 2U);
    EXPECT_EQ(fileio::File::openForLoad(dir.file("hard")).stamp(), before);

    // Same size, and a clock tick may not have passed: the modification time set here tells.
    test::writeFile(input, "two\n");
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
    EXPECT_THROW(list.LoadFromFile("/dev/zero"), OpenError);
    EXPECT_THROW(list.SaveToFile(fifo), CreateError);
    EXPECT_THROW(list.SaveToFile("/dev/null"), CreateError);
}

// The system would see only the part before the NUL and open some other file.
TEST(Paths, ANulInsideAPathNamesNoFile)
{
    test::TempDir dir;
    const std::string shortName = dir.file("a");
    test::writeFile(shortName, "a\n");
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
    list.LoadFromFile("/proc/self/status");
    ASSERT_GT(list.Count(), 3);
    EXPECT_EQ(list.Get(0).substr(0, 5), "Name:");
}

TEST(Seam, InterruptedAndPartialReadsAndWritesAreCarriedOn)
{
    ForcedCalls forced;
    posix::systemCalls().read = [](int fd, void *data, size_t size) -> ssize_t {
        if (++g_callsLeft % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().read(fd, data, size < 3 ? size : 3);
    };
    posix::systemCalls().write = [](int fd, const void *data, size_t size) -> ssize_t {
        if (++g_callsLeft % 3 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().write(fd, data, size < 5 ? size : 5);
    };
    test::expectALoadAndSaveInPiecesArriveWhole();
}

TEST(Seam, AWriteThatStallsOrFailsIsAWriteFailureAndKeepsTheEarlierOutput)
{
    for (const bool stall : {true, false}) {
        ForcedCalls forced;
        g_callsLeft = 2;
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
        test::expectAFailedSaveKeepsTheEarlierOutput();
    }
}

// A save of many blocks, copied on several threads while earlier ones are written: a disk that
// fills up in the middle ends it with the earlier output as it was and nothing beside it.
TEST(Seam, ADiskThatFillsUpDuringALargeSaveKeepsTheEarlierOutput)
{
    ForcedCalls forced;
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
        const std::string line =
            std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
        text += line + "\n";
        expected += line + "\r\n";
    }
    test::TempDir dir;
    test::writeFile(dir.file("out"), "earlier output");
    TLineList list;
    list.setText(text);
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    EXPECT_LT(g_callsLeft, 0); // the disk filled up, after several blocks had been written
    EXPECT_EQ(test::readFile(dir.file("out")), "earlier output");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
}

TEST(Seam, AReadErrorIsALoadFailureAndKeepsTheList)
{
    ForcedCalls forced;
    posix::systemCalls().read = [](int, void *, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    test::expectAFailedLoadKeepsTheList();
}

TEST(SplitReads, ReadInSlicesTheFileArrivesWholeAndInOrder)
{
    ForcedCalls forced;
    posix::parallelReadThreshold() = 1;
    // Short and interrupted reads in every slice.
    posix::systemCalls().pread = [](int fd, void *data, size_t size, off_t offset) -> ssize_t {
        if (__atomic_add_fetch(&g_callsLeft, 1, __ATOMIC_RELAXED) % 5 == 0) {
            errno = EINTR;
            return -1;
        }
        return posix::realSystemCalls().pread(fd, data, size < 7 ? size : 7, offset);
    };
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    }
    test::TempDir dir;
    test::writeFile(dir.file("in"), text);
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    ASSERT_EQ(list.Count(), 20000);
    std::int32_t wrong = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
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

int closeThenReportEio(int fd)
{
    ++g_closes;
    posix::realSystemCalls().close(fd);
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
    g_closes = 0;
    test::TempDir dir;
    test::writeFile(dir.file("in"), "eins\nzwei");
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    EXPECT_EQ(g_closes, 0); // open as long as its lines are the list's
    // The next load lets go of the file, even one that fails; the lines stay.
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);
    EXPECT_EQ(g_closes, 1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), "zwei");
}

// ---- The output put in place whole ----

mode_t modeOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return info.st_mode & 07777;
}

// A new output takes the place of the earlier one, with its permission bits; the name never
// holds a part of it.
TEST(Replacing, TheNewOutputTakesTheEarlierOnesPlaceAndPermissionBits)
{
    test::TempDir dir;
    const std::string output = dir.file("out");
    test::writeFile(output, std::string(100000, 'E'));
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    struct stat before
    {
    };
    ASSERT_EQ(::stat(output.c_str(), &before), 0);
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(output);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the output was written in place";
    EXPECT_EQ(test::readFile(output), "neu\r\n");
    EXPECT_EQ(modeOf(output), 0640u);
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
}

// What the user set up with links stays set up: the file they lead to is written in place.
TEST(Replacing, ASymbolicLinkOrAFileWithOtherNamesIsWrittenInPlace)
{
    test::TempDir dir;
    test::writeFile(dir.file("target"), "earlier");
    ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    test::writeFile(dir.file("shared"), "earlier");
    ASSERT_EQ(::link(dir.file("shared").c_str(), dir.file("second name").c_str()), 0);
    TLineList list;
    list.setText("neu");
    list.SaveToFile(dir.file("link"));
    list.SaveToFile(dir.file("shared"));
    struct stat link
    {
    };
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(test::readFile(dir.file("target")), "neu\r\n");
    EXPECT_EQ(test::readFile(dir.file("second name")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()),
              (std::vector<std::string>{"link", "second name", "shared", "target"}));
}

int noUnnamedFiles(const char *, int, mode_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

int g_renames = 0;

int failToRename(const char *, const char *)
{
    ++g_renames;
    errno = EIO;
    return -1;
}

// Where no unnamed file can be had, the new output has a name of its own until it is complete;
// a rename that fails is a write failure that removes it and keeps the earlier output.
TEST(Replacing, WithoutUnnamedFilesOrARenameNothingIsLeftBehind)
{
    for (const bool unnamed : {true, false}) {
        for (const bool renames : {true, false}) {
            ForcedCalls forced;
            if (!unnamed) {
                posix::systemCalls().openUnnamed = noUnnamedFiles;
            }
            if (!renames) {
                posix::systemCalls().rename = failToRename;
            }
            g_renames = 0;
            test::TempDir dir;
            test::writeFile(dir.file("out"), "earlier");
            TLineList list;
            list.setText("neu");
            if (renames) {
                list.SaveToFile(dir.file("out"));
                EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
            } else {
                EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
                EXPECT_EQ(g_renames, 1);
                EXPECT_EQ(test::readFile(dir.file("out")), "earlier");
            }
            EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"})
                << "unnamed " << unnamed << ", renames " << renames;
        }
    }
}

// An output whose name leaves no room for the tag of a new output beside it still saves, with and
// without unnamed files: the new one is named by its tag alone until it takes its name.
TEST(Replacing, AnOutputNameOfTheLongestLengthStillSaves)
{
    for (const bool unnamed : {true, false}) {
        ForcedCalls forced;
        if (!unnamed) {
            posix::systemCalls().openUnnamed = noUnnamedFiles;
        }
        test::TempDir dir;
        const std::string name(NAME_MAX, 'l');
        test::writeFile(dir.file(name), "earlier");
        TLineList list;
        list.setText("neu");
        list.SaveToFile(dir.file(name));
        EXPECT_EQ(test::readFile(dir.file(name)), "neu\r\n");
        EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{name});
    }
}

// A folder that takes no new file but holds an earlier output that may be rewritten: in place,
// as before. Root passes every permission check, so a file system mounted read-only cannot show
// it; the refusal is forced instead.
TEST(Replacing, AFolderThatTakesNoNewFileStillLetsTheEarlierOutputBeRewritten)
{
    ForcedCalls forced;
    posix::systemCalls().openUnnamed = [](const char *, int, mode_t) -> int {
        errno = EACCES;
        return -1;
    };
    test::TempDir dir;
    test::writeFile(dir.file("out"), "earlier");
    TLineList list;
    list.setText("neu");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_THROW(list.SaveToFile(dir.file("new")), CreateError);
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
}

// ---- A disk that fills up, however the new file was made ----

struct NewFileWay
{
    const char *name;
    void (*install)();
    bool named; // the new file has a name of its own while it is written
};

void PrintTo(const NewFileWay &way, std::ostream *out)
{
    *out << way.name;
}

std::string g_savedFolder;
std::vector<std::string> g_namesAtTheFailure;

ssize_t fillUpAfterTwoWrites(int fd, const void *data, size_t size)
{
    if (g_callsLeft-- > 0) {
        return posix::realSystemCalls().write(fd, data, size < 4 ? size : 4);
    }
    g_namesAtTheFailure = test::namesIn(g_savedFolder);
    errno = ENOSPC;
    return -1;
}

class DiskFullAtAWrite : public testing::TestWithParam<NewFileWay>
{
};

// A new file that has a name while it is written (no unnamed files on this file system, or no
// /proc to name one later) is removed again when the save fails, as an unnamed one vanishes.
TEST_P(DiskFullAtAWrite, LeavesOnlyTheEarlierOutput)
{
    ForcedCalls forced;
    GetParam().install();
    posix::systemCalls().write = fillUpAfterTwoWrites;
    g_callsLeft = 2;
    test::TempDir dir;
    g_savedFolder = dir.folder();
    g_namesAtTheFailure.clear();
    test::writeFile(dir.file("out"), "old content");
    TLineList list;
    list.setText("abcdefghij\n");
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    EXPECT_EQ(test::readFile(dir.file("out")), "old content");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
    // The row took the way it names.
    EXPECT_EQ(g_namesAtTheFailure.size(), GetParam().named ? 2U : 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Replacing, DiskFullAtAWrite,
    testing::Values(NewFileWay{"Unnamed", [] {}, false},
                    NewFileWay{"NoUnnamedFiles",
                               [] { posix::systemCalls().openUnnamed = noUnnamedFiles; }, true},
                    NewFileWay{"NoProc",
                               [] { posix::descriptorFolder() = "/nonexistent-korvani-folder/"; },
                               true}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- File systems without locks, and lock calls that fail ----

int g_lockError = 0;

int failToLock(int, int)
{
    errno = g_lockError;
    return -1;
}

int failToLockRecords(int, int, struct ::flock *)
{
    errno = g_lockError;
    return -1;
}

enum class LockResult {
    HeldElsewhere, // someone else's lock: stops the load and the save
    NoLocksHere,   // the file system keeps no locks: both go on without one
    Failed,        // anything else is a failure of its own, never taken for either
};

struct LockFailure
{
    const char *name;
    int error;
    LockResult result;
};

void PrintTo(const LockFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

// Which of the two lock calls fails; the other one works.
struct LockSeam
{
    const char *name;
    std::function<void()> install;
};

void PrintTo(const LockSeam &seam, std::ostream *out)
{
    *out << seam.name;
}

class LockCall : public testing::TestWithParam<std::tuple<LockSeam, LockFailure>>
{
};

TEST_P(LockCall, OnlyAMissingLockLetsTheLoadAndTheSaveGoOn)
{
    const auto &[seam, failure] = GetParam();
    ForcedCalls forced;
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    test::writeFile(input, "a\nb");
    test::writeFile(output, "earlier output");
    TLineList list;
    list.setText("kept\n");
    seam.install();
    g_lockError = failure.error;

    if (failure.result == LockResult::NoLocksHere) {
        list.LoadFromFile(input);
        EXPECT_EQ(list.Count(), 2);
        list.SaveToFile(output);
        EXPECT_EQ(test::readFile(output), "a\r\nb\r\n");
        return;
    }
    const std::string cause = failure.result == LockResult::HeldElsewhere
                                  ? std::string("held locked by another program")
                                  : std::strerror(failure.error);
    try {
        list.LoadFromFile(input);
        ADD_FAILURE() << "the load went on";
    } catch (const OpenError &error) {
        EXPECT_NE(std::string_view(error.what()).find(cause), std::string_view::npos)
            << error.what();
    }
    EXPECT_EQ(list.Get(0), "kept");
    try {
        list.SaveToFile(output);
        ADD_FAILURE() << "the save went on";
    } catch (const CreateError &error) {
        EXPECT_NE(std::string_view(error.what()).find(cause), std::string_view::npos)
            << error.what();
    }
    EXPECT_EQ(test::readFile(output), "earlier output");
}

INSTANTIATE_TEST_SUITE_P(
    Locking, LockCall,
    testing::Combine(
        testing::Values(LockSeam{"Flock", [] { posix::systemCalls().flock = failToLock; }},
                        LockSeam{"RecordLock",
                                 [] { posix::systemCalls().fcntlLock = failToLockRecords; }}),
        testing::Values(LockFailure{"HeldElsewhere", EWOULDBLOCK, LockResult::HeldElsewhere},
                        LockFailure{"HeldElsewhereAsPosixAllows", EACCES,
                                    LockResult::HeldElsewhere},
                        LockFailure{"NoLockManager", ENOLCK, LockResult::NoLocksHere},
                        LockFailure{"NotSupported", EOPNOTSUPP, LockResult::NoLocksHere},
                        LockFailure{"NotSupportedByTheOtherName", ENOTSUP, LockResult::NoLocksHere},
                        LockFailure{"NotImplemented", ENOSYS, LockResult::NoLocksHere},
                        LockFailure{"NotLockable", EINVAL, LockResult::NoLocksHere},
                        LockFailure{"InputOutputError", EIO, LockResult::Failed},
                        LockFailure{"OutOfMemory", ENOMEM, LockResult::Failed})),
    [](const auto &row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    });

// ---- File systems that number no files, or number each path ----

int fstatWithoutInode(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    info->st_ino = 0;
    return result;
}

// As FUSE file systems without stable inode numbers do: a number made from the name the file was
// opened by, so that two names of one file look like two files.
int fstatWithAnInodePerPath(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    char name[PATH_MAX];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    info->st_ino =
        std::hash<std::string_view>{}(std::string_view(name, length > 0 ? length : 0)) | 1;
    return result;
}

// Sets the modification time of \p path back by an hour: a file written earlier.
void makeOlder(const std::string &path)
{
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {info.st_mtim.tv_sec - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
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
    // Written in the same clock tick, two files of one size would have equal stamps too.
    makeOlder(dir.file("other.txt"));
    TLineList list;
    list.LoadFromFile(dir.file("in.txt"));
    list.SaveToFile(dir.file("other.txt"));
    EXPECT_EQ(test::readFile(dir.file("other.txt")), "a\r\n");
}

struct InodeNumbering
{
    const char *name;
    int (*fstat)(int, struct stat *);
};

void PrintTo(const InodeNumbering &numbering, std::ostream *out)
{
    *out << numbering.name;
}

class UnreliableInodes : public testing::TestWithParam<InodeNumbering>
{
};

// Where inode numbers cannot tell, the stamps do: a second name of the loaded file is refused
// before it is opened for writing, while another file that differs only in its time, even one
// with a second name of its own, and a new file are saved.
TEST_P(UnreliableInodes, ASecondNameOfTheLoadedFileIsRefusedAndOtherFilesAreSaved)
{
    ForcedCalls forced;
    posix::systemCalls().fstat = GetParam().fstat;
    test::TempDir dir;
    const std::string input = dir.file("ni.txt");
    test::writeFile(input, "keep\nme\n");
    ASSERT_EQ(::link(input.c_str(), dir.file("ni.txt2").c_str()), 0);
    ASSERT_EQ(::symlink(input.c_str(), dir.file("soft").c_str()), 0);
    const std::string other = dir.file("other.txt");
    test::writeFile(other, "same\nsz\n");
    ASSERT_EQ(::link(other.c_str(), dir.file("other.txt2").c_str()), 0);
    makeOlder(other);

    TLineList list;
    list.LoadFromFile(input);
    list.Delete(1);
    test::WriteWatch watch(input);
    for (const char *name : {"ni.txt2", "soft", "ni.txt"}) {
        EXPECT_THROW(list.SaveToFile(dir.file(name)), CreateError) << name;
        EXPECT_EQ(test::readFile(input), "keep\nme\n") << name;
        EXPECT_FALSE(watch.sawAWrite()) << name;
    }
    list.SaveToFile(other);
    EXPECT_EQ(test::readFile(dir.file("other.txt2")), "keep\r\n");
    list.SaveToFile(dir.file("new.txt"));
    EXPECT_EQ(test::readFile(dir.file("new.txt")), "keep\r\n");
}

INSTANTIATE_TEST_SUITE_P(SameFile, UnreliableInodes,
                         testing::Values(InodeNumbering{"InodeZero", fstatWithoutInode},
                                         InodeNumbering{"InodePerPath", fstatWithAnInodePerPath}),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- The second look, at what was opened for writing ----

// What the other program does to the output's name at the moment the save looks at it or opens
// it, and the names involved.
struct Swap
{
    std::string input;
    std::string output;
    std::string target; // what the output's name leads to
    struct stat earlier
    {
    };
    bool armed = false;
    bool done = false;
};

Swap g_swap;

// At the save's first look at the earlier output, its name comes to be a second name of the
// loaded file: what the save opens next by that name is the loaded file.
int fstatThenLinkTheLoadedFile(int fd, struct stat *info)
{
    const int result = posix::realSystemCalls().fstat(fd, info);
    if (result == 0 && g_swap.armed && info->st_dev == g_swap.earlier.st_dev &&
        info->st_ino == g_swap.earlier.st_ino) {
        g_swap.armed = false;
        const std::string beside = g_swap.output + ".link";
        g_swap.done = ::link(g_swap.input.c_str(), beside.c_str()) == 0 &&
                      ::rename(beside.c_str(), g_swap.output.c_str()) == 0;
    }
    return result;
}

// Just before the open that creates the file a dangling link leads to, that file appears as a
// second name of the loaded file.
[[maybe_unused]] int linkTheLoadedFileThenOpen(const char *path, int flags, mode_t mode)
{
    if (g_swap.armed && (flags & O_CREAT) != 0 && g_swap.output == path) {
        g_swap.armed = false;
        g_swap.done = ::link(g_swap.input.c_str(), g_swap.target.c_str()) == 0;
    }
    return ::open(path, flags, mode);
}

int noLocksHere(int, int)
{
    errno = ENOLCK;
    return -1;
}

int noRecordLocksHere(int, int, struct ::flock *)
{
    errno = ENOLCK;
    return -1;
}

struct SwapCase
{
    const char *name;
    bool danglingLink; // the output's name is a link to a file not there yet
};

void PrintTo(const SwapCase &swap, std::ostream *out)
{
    *out << swap.name;
}

class SwappedAtTheOutputsName : public testing::TestWithParam<SwapCase>
{
};

// Without /proc the file is opened again by its name after the first look, so only the look at
// what was opened can tell that it is the loaded file. On a file system without locks nothing
// else stops the save from writing the loaded file in place.
TEST_P(SwappedAtTheOutputsName, IsACreateFailureKeepingTheLoadedFile)
{
    ForcedCalls forced;
    posix::descriptorFolder() = "/nonexistent-korvani-folder/";
    posix::systemCalls().flock = noLocksHere;
    posix::systemCalls().fcntlLock = noRecordLocksHere;
    test::TempDir dir;
    g_swap = Swap();
    g_swap.input = dir.file("in.txt");
    g_swap.output = dir.file("in.txt2");
    test::writeFile(g_swap.input, "keep\nme\n");
    if (GetParam().danglingLink) {
        g_swap.target = dir.file("target.txt");
        ASSERT_EQ(::symlink("target.txt", g_swap.output.c_str()), 0);
        posix::systemCalls().open = linkTheLoadedFileThenOpen;
    } else {
        g_swap.target = g_swap.output;
        test::writeFile(g_swap.output, "earlier output");
        ASSERT_EQ(::stat(g_swap.output.c_str(), &g_swap.earlier), 0);
        posix::systemCalls().fstat = fstatThenLinkTheLoadedFile;
    }
    TLineList list;
    list.LoadFromFile(g_swap.input);
    list.Delete(1);
    g_swap.armed = true;

    EXPECT_THROW(list.SaveToFile(g_swap.output), CreateError);

    EXPECT_TRUE(g_swap.done) << "the name was never swapped";
    EXPECT_EQ(test::readFile(g_swap.input), "keep\nme\n");
}

INSTANTIATE_TEST_SUITE_P(SameFile, SwappedAtTheOutputsName,
                         testing::Values(SwapCase{"HardLinkAtTheFirstLook", false},
                                         SwapCase{"DanglingLinkFilledBeforeTheOpen", true}),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Write-back errors, which neither a later write nor the close reports on local disks ----

std::atomic<int> g_writeBacks{0};
std::atomic<int> g_failingWriteBack{0}; // which call fails (from 1), 0 for none
std::atomic<int> g_writeBackError{0};

int countedWriteBack(int fd, off_t offset, off_t size, unsigned int flags)
{
    const int call = ++g_writeBacks;
    if (g_failingWriteBack == -1 || call == g_failingWriteBack) {
        errno = g_writeBackError;
        return -1;
    }
    return posix::realSystemCalls().syncFileRange(fd, offset, size, flags);
}

struct WriteBackFailure
{
    const char *name;
    int failingCall; // -1 for every call
    int error;
    bool saved;
};

void PrintTo(const WriteBackFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

class WriteBack : public testing::TestWithParam<WriteBackFailure>
{
};

// A save large enough that write-back is started several times, from the copying threads: an
// error in any of those calls, the first or a later one, makes the whole save a write failure,
// even though every later call succeeds; a system without the call saves as ever.
TEST_P(WriteBack, AnErrorOfAnyStartedWriteBackIsAWriteFailure)
{
    ForcedCalls forced;
    posix::systemCalls().syncFileRange = countedWriteBack;
    g_writeBacks = 0;
    g_failingWriteBack = GetParam().failingCall;
    g_writeBackError = GetParam().error;
    constexpr std::size_t kOutputSize = std::size_t{72} << 20;
    std::string text;
    std::string expected;
    text.reserve(kOutputSize);
    expected.reserve(kOutputSize + 64);
    for (int i = 0; expected.size() < kOutputSize; ++i) {
        const std::string line = std::to_string(i) + std::string(40, 'w');
        text += line + "\n";
        expected += line + "\r\n";
    }
    test::TempDir dir;
    TLineList list;
    list.setText(text);
    if (GetParam().saved) {
        list.SaveToFile(dir.file("out"));
        EXPECT_TRUE(test::readFile(dir.file("out")) == expected);
    } else {
        EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
        EXPECT_TRUE(test::namesIn(dir.folder()).empty());
    }
    EXPECT_GE(g_writeBacks.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Seam, WriteBack,
                         testing::Values(WriteBackFailure{"FirstFails", 1, EIO, false},
                                         WriteBackFailure{"ALaterOneFails", 2, EIO, false},
                                         WriteBackFailure{"DiskFullInTheWriteBack", 3, ENOSPC,
                                                          false},
                                         WriteBackFailure{"NoSuchCall", -1, ENOSYS, true}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace korvani

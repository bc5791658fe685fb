// The save through the POSIX file layer's seam: in which order its data and its name reach the
// disk, what a failing flush leaves, which way (a new file or in place) each folder and earlier
// output gets, and that a save that cannot fit fails before its first byte.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/unix/posixcalls.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <cerrno>
#include <functional>
#include <linux/fs.h>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

// The calls that make a save last, in the order they were made, by every thread.
std::mutex g_recordLock;
std::vector<std::string> g_record;

void record(const std::string &call)
{
    const std::lock_guard<std::mutex> lock(g_recordLock);
    g_record.push_back(call);
}

bool isFolder(int fd)
{
    struct stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Which recorded call fails, and how; none unless a test says so.
std::string g_failing;
int g_failingError = EIO;

bool failsNow(const std::string &call)
{
    if (call != g_failing) {
        return false;
    }
    errno = g_failingError;
    return true;
}

int recordedFdatasync(int fd)
{
    record("fdatasync");
    return failsNow("fdatasync") ? -1 : posix::realSystemCalls().fdatasync(fd);
}

int recordedFsync(int fd)
{
    const std::string call = isFolder(fd) ? "fsync folder" : "fsync";
    record(call);
    return failsNow(call) ? -1 : posix::realSystemCalls().fsync(fd);
}

int recordedLinkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    const std::string name = to;
    record(name.find(".part") == std::string::npos ? "link as output" : "link as part");
    return posix::realSystemCalls().linkat(fromFolder, from, toFolder, to, flags);
}

int recordedRename(const char *from, const char *to)
{
    record("rename");
    return posix::realSystemCalls().rename(from, to);
}

int recordedFtruncate(int fd, off_t size)
{
    record("ftruncate");
    return posix::realSystemCalls().ftruncate(fd, size);
}

ssize_t recordedWrite(int fd, const void *data, size_t size)
{
    record("write");
    return failsNow("write") ? -1 : posix::realSystemCalls().write(fd, data, size);
}

// Records the calls above for the life of a test, each recorded once in a row however often it
// is made, and lets one of them fail.
class RecordedCalls
{
public:
    RecordedCalls()
    {
        g_record.clear();
        g_failing.clear();
        g_failingError = EIO;
        posix::SystemCalls &calls = posix::systemCalls();
        calls.fdatasync = recordedFdatasync;
        calls.fsync = recordedFsync;
        calls.linkat = recordedLinkat;
        calls.rename = recordedRename;
        calls.ftruncate = recordedFtruncate;
        calls.write = recordedWrite;
    }

    /// The calls made, runs of the same call made one.
    static std::vector<std::string> calls()
    {
        std::vector<std::string> merged;
        for (const std::string &call : g_record) {
            if (merged.empty() || merged.back() != call) {
                merged.push_back(call);
            }
        }
        return merged;
    }

private:
    test::ScopedCalls<posix::SystemCalls> m_saved{posix::systemCalls()};
};

ino_t inodeOf(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t modeOf(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// What stands at the output's name before the save.
enum class Before {
    Nothing,
    EarlierOutput,
    LinkToEarlier, // a symbolic link, which is written in place
};

const char *const kEarlier = "earlier output\r\n";
const char *const kText = "neu\nzwei\n";
const char *const kSaved = "neu\r\nzwei\r\n";

// A folder with an output name set up as \p before says, and a list of two lines to save.
struct Scene
{
    explicit Scene(Before before)
    {
        if (before == Before::EarlierOutput) {
            test::writeFile(output, kEarlier);
        } else if (before == Before::LinkToEarlier) {
            test::writeFile(target, kEarlier);
            EXPECT_EQ(::symlink("target", output.c_str()), 0);
        }
        list.setText(kText);
    }

    /// What the name leads to now.
    std::string saved() const { return test::readFile(output); }

    /// The folder's names beside the output and the link's target.
    std::vector<std::string> others() const
    {
        std::vector<std::string> names;
        for (const std::string &name : test::namesIn(dir.folder())) {
            if (name != "out" && name != "target") {
                names.push_back(name);
            }
        }
        return names;
    }

    test::TempDir dir;
    const std::string output = dir.file("out");
    const std::string target = dir.file("target");
    TLineList list;
};

struct Order
{
    const char *name;
    Before before;
    std::vector<std::string> calls;
};

void PrintTo(const Order &order, std::ostream *out)
{
    *out << order.name;
}

class DurableOrder : public testing::TestWithParam<Order>
{
};

// The data is on the disk before any name shows it, and the folder is flushed after the name
// changed; written in place, the file is cut to its length and flushed before it is closed.
TEST_P(DurableOrder, TheDataReachesTheDiskBeforeTheNameAndTheFolderAfterIt)
{
    RecordedCalls recorded;
    Scene scene(GetParam().before);
    scene.list.SaveToFile(scene.output);
    EXPECT_EQ(scene.saved(), kSaved);
    EXPECT_TRUE(scene.others().empty());
    EXPECT_EQ(RecordedCalls::calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Seam, DurableOrder,
    testing::Values(
        Order{"OverAnEarlierOutput",
              Before::EarlierOutput,
              {"write", "fdatasync", "link as part", "rename", "fsync folder"}},
        Order{"WithoutOne",
              Before::Nothing,
              {"write", "fdatasync", "link as output", "fsync folder"}},
        Order{"InPlaceThroughALink", Before::LinkToEarlier, {"write", "ftruncate", "fdatasync"}}),
    [](const auto &row) { return std::string(row.param.name); });

struct FlushFailure
{
    const char *name;
    Before before;
    std::string failing;
    std::string leftAtTheName; // what the name leads to afterwards; empty: nothing stands there
};

void PrintTo(const FlushFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

class FailingFlush : public testing::TestWithParam<FlushFailure>
{
};

// A flush that fails is a failed save. Before the name, the earlier output stays and the new one
// goes; the folder's flush comes after the name changed, when the new output is whole under it.
TEST_P(FailingFlush, IsAWriteFailureThatLeavesNothingBeside)
{
    RecordedCalls recorded;
    g_failing = GetParam().failing;
    Scene scene(GetParam().before);
    EXPECT_THROW(scene.list.SaveToFile(scene.output), WriteError);
    if (GetParam().leftAtTheName.empty()) {
        EXPECT_FALSE(test::exists(scene.output));
    } else {
        EXPECT_EQ(scene.saved(), GetParam().leftAtTheName);
    }
    EXPECT_TRUE(scene.others().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Seam, FailingFlush,
    testing::Values(
        FlushFailure{"DataOverAnEarlierOutput", Before::EarlierOutput, "fdatasync", kEarlier},
        FlushFailure{"DataWithoutOne", Before::Nothing, "fdatasync", ""},
        FlushFailure{"FolderOverAnEarlierOutput", Before::EarlierOutput, "fsync folder", kSaved},
        FlushFailure{"FolderWithoutOne", Before::Nothing, "fsync folder", kSaved},
        FlushFailure{"DataInPlace", Before::LinkToEarlier, "fdatasync", kSaved}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- Which way a save takes ----

int refuse(int error)
{
    errno = error;
    return -1;
}

struct Way
{
    const char *name;
    std::function<void(const std::string &output)> arrange; // before the save, with the seam
    bool inPlace;
};

void PrintTo(const Way &way, std::ostream *out)
{
    *out << way.name;
}

class SaveWay : public testing::TestWithParam<Way>
{
};

// A new file takes the earlier output's place unless it could not carry what that one had or
// the folder would refuse the rename; then the earlier output is written in place. Either way
// the output is whole and nothing stands beside it.
TEST_P(SaveWay, ANewFileWhereItCanKeepEverythingElseInPlace)
{
    test::ScopedCalls<posix::SystemCalls> saved{posix::systemCalls()};
    Scene scene(Before::EarlierOutput);
    GetParam().arrange(scene.output);
    const ino_t before = inodeOf(scene.output);
    scene.list.SaveToFile(scene.output);
    EXPECT_EQ(scene.saved(), kSaved);
    EXPECT_EQ(inodeOf(scene.output) == before, GetParam().inPlace);
    EXPECT_TRUE(scene.others().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Seam, SaveWay,
    testing::Values(
        Way{"AnOrdinaryOutput", [](const std::string &) {}, false},
        Way{"AnOwnerThatCannotBeGiven",
            [](const std::string &output) {
                // Another user's file, as root makes one; the seam refuses what a user may not.
                ASSERT_EQ(::chown(output.c_str(), 12345, 12345), 0);
                posix::systemCalls().fchown = [](int, uid_t, gid_t) { return refuse(EPERM); };
            },
            true},
        Way{"AnAclThatCannotBeCopied",
            [](const std::string &) {
                posix::systemCalls().copyAccessControl = [](int, int) { return refuse(EPERM); };
            },
            true},
        Way{"AttributesThatCannotBeCopied",
            [](const std::string &) {
                posix::systemCalls().copyAttributes = [](int, int) { return refuse(ENOTSUP); };
            },
            true},
        Way{"AnAppendOnlyFolder",
            [](const std::string &) {
                posix::systemCalls().inodeFlags = [](int, int *flags) {
                    *flags = FS_APPEND_FL;
                    return 0;
                };
            },
            true},
        Way{"AFileMountedAtTheName",
            [](const std::string &) {
                posix::systemCalls().mountId = [](int fd, unsigned long long *id) {
                    *id = isFolder(fd) ? 1 : 2;
                    return 0;
                };
            },
            true},
        Way{"NoRoomForTwoByTheCount",
            [](const std::string &) {
                posix::systemCalls().freeBytes = [](int, unsigned long long *bytes) {
                    *bytes = 4;
                    return 0;
                };
            },
            true},
        Way{"NoRoomForTwoByTheReservation",
            [](const std::string &) {
                // Room for what the earlier output holds already, not for a second file.
                posix::systemCalls().fallocate = [](int fd, int mode, off_t offset, off_t size) {
                    struct stat file
                    {
                    };
                    if (::fstat(fd, &file) == 0 && file.st_nlink == 0) {
                        return refuse(ENOSPC);
                    }
                    return posix::realSystemCalls().fallocate(fd, mode, offset, size);
                };
            },
            true},
        Way{"AFolderThatTakesNoNewFile",
            [](const std::string &) {
                posix::systemCalls().openUnnamed = [](const char *, int, mode_t) {
                    return refuse(EACCES);
                };
            },
            true},
        Way{"ACopyWithoutReservations",
            [](const std::string &) {
                posix::systemCalls().fallocate = [](int, int, off_t, off_t) {
                    return refuse(EOPNOTSUPP);
                };
            },
            false}),
    [](const auto &row) { return std::string(row.param.name); });

// No room at all for an output longer than the earlier one, written in place or new: the save
// fails before its first byte, and the earlier output stays byte for byte.
TEST(SaveWay, NoRoomAtAllFailsBeforeTheFirstWrite)
{
    for (const Before before : {Before::EarlierOutput, Before::LinkToEarlier, Before::Nothing}) {
        RecordedCalls recorded;
        posix::systemCalls().fallocate = [](int, int, off_t, off_t) { return refuse(ENOSPC); };
        Scene scene(before);
        scene.list.setText(std::string(100, 'x'));
        EXPECT_THROW(scene.list.SaveToFile(scene.output), WriteError);
        if (before == Before::Nothing) {
            EXPECT_FALSE(test::exists(scene.output));
        } else {
            EXPECT_EQ(scene.saved(), kEarlier);
        }
        EXPECT_TRUE(scene.others().empty());
        for (const std::string &call : RecordedCalls::calls()) {
            EXPECT_NE(call, "write");
        }
    }
}

// In place, the earlier output is gone only once the first byte was written: a first write that
// fails leaves it whole, a later one leaves what was written and nothing of the earlier content.
TEST(SaveWay, InPlaceAFailingFirstWriteKeepsTheEarlierOutput)
{
    {
        RecordedCalls recorded;
        g_failing = "write";
        g_failingError = ENOSPC;
        Scene scene(Before::LinkToEarlier);
        EXPECT_THROW(scene.list.SaveToFile(scene.output), WriteError);
        EXPECT_EQ(scene.saved(), kEarlier);
    }
    {
        RecordedCalls recorded;
        static int writes = 0;
        writes = 0;
        posix::systemCalls().write = [](int fd, const void *data, size_t size) -> ssize_t {
            if (++writes > 1) {
                errno = ENOSPC;
                return -1;
            }
            return posix::realSystemCalls().write(fd, data, size < 3 ? size : 3);
        };
        Scene scene(Before::LinkToEarlier);
        EXPECT_THROW(scene.list.SaveToFile(scene.output), WriteError);
        EXPECT_EQ(scene.saved(), "neu");
    }
}

// The bytes of a saved output come from the chosen file: whatever set-ID or sticky bits the
// earlier output had are not carried, in a new file or in place; the rest of its bits are.
TEST(SaveWay, SetIdAndStickyBitsAreNeverCarried)
{
    for (const Before before : {Before::EarlierOutput, Before::LinkToEarlier}) {
        for (const mode_t mode : {mode_t{06755}, mode_t{01640}, mode_t{04700}}) {
            for (const bool empty : {false, true}) {
                Scene scene(before);
                const std::string file =
                    before == Before::EarlierOutput ? scene.output : scene.target;
                ASSERT_EQ(::chmod(file.c_str(), mode), 0);
                if (empty) {
                    scene.list.setText("");
                }
                scene.list.SaveToFile(scene.output);
                EXPECT_EQ(scene.saved(), empty ? "" : kSaved);
                EXPECT_EQ(modeOf(scene.output), mode & 0777)
                    << std::oct << mode << (before == Before::EarlierOutput ? " new" : " in place")
                    << (empty ? ", empty" : "");
            }
        }
    }
}

} // namespace
} // namespace korvani

namespace korvani {
namespace {

struct Failure
{
    const char *name;
    std::function<void(const std::string &folder)> fail; // makes the save or the load fail
    bool load;                                           // the load fails, else the save
    int cause;
};

void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class Cause : public testing::TestWithParam<Failure>
{
};

// A failure keeps the system's error that caused it, so that one cause can be told from another
// without reading the developer's text.
TEST_P(Cause, AFailureKeepsTheSystemsError)
{
    test::ScopedCalls<posix::SystemCalls> saved{posix::systemCalls()};
    test::TempDir dir;
    GetParam().fail(dir.folder());
    TLineList list;
    list.setText("a\n");
    try {
        if (GetParam().load) {
            list.LoadFromFile(dir.file("in"));
        } else {
            list.SaveToFile(dir.file("out"));
        }
        ADD_FAILURE() << "nothing failed";
    } catch (const LineListError &error) {
        EXPECT_EQ(error.cause(), std::error_code(GetParam().cause, std::system_category()))
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Cause,
    testing::Values(Failure{"MissingFile", [](const std::string &) {}, true, ENOENT},
                    Failure{"MissingFolder",
                            [](const std::string &) {
                                posix::systemCalls().openUnnamed = [](const char *, int, mode_t) {
                                    return refuse(ENOENT);
                                };
                            },
                            false, ENOENT},
                    Failure{"NoRoom",
                            [](const std::string &) {
                                posix::systemCalls().fallocate = [](int, int, off_t, off_t) {
                                    return refuse(ENOSPC);
                                };
                            },
                            false, ENOSPC},
                    Failure{"FailingFlush",
                            [](const std::string &) {
                                posix::systemCalls().fdatasync = [](int) { return refuse(EIO); };
                            },
                            false, EIO},
                    Failure{"FailingRename",
                            [](const std::string &folder) {
                                test::writeFile(folder + "/out", "earlier");
                                posix::systemCalls().rename = [](const char *, const char *) {
                                    return refuse(EXDEV);
                                };
                            },
                            false, EXDEV}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace korvani

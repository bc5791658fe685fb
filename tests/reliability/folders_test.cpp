// Folders where a new file cannot take the output's name, on each kind of file system a test can
// make: a sticky folder with another user's writable output, an append-only folder, an immutable
// one (it takes no new file), a file bind-mounted at the output's name, and a disk with room for
// one output but not two. The earlier output is written in place there, as it always could be;
// and under a file-size limit that the new output would pass, the save ends not saved before
// the first byte, with the earlier output as it was. Nothing ever stays beside it.

#include "support/childprocess.h"
#include "support/samplefile.h"
#include "support/scratchdisk.h"
#include "support/testfiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";
constexpr uid_t kUser = 12345;
constexpr uid_t kOtherUser = 12346;
constexpr rlim_t kFileSizeLimit = rlim_t{1} << 20;

// Lines that give an output of a little over 2 MiB, twice the file-size limit.
SampleLine shortLine(int i)
{
    if (i % 50 == 7) {
        return {"ein Muster", "\n", true};
    }
    return {"Zeile " + std::to_string(i), "\n", false};
}

constexpr int kLines = 200000;

enum class Folder {
    Sticky,           // mode 1777, the output another user's, writable; run as kUser
    AppendOnly,       // chattr +a: entries may be added, never renamed or removed
    Immutable,        // chattr +i: no entry may change at all
    BindMountedAtIt,  // a file of elsewhere bind-mounted at the output's name
    RoomForOneOutput, // the disk holds the earlier output and half as much again
};

struct FolderCase
{
    const char *name;
    Folder folder;
    bool fileSizeLimit; // the child may write no file past kFileSizeLimit
};

void PrintTo(const FolderCase &param, std::ostream *out)
{
    *out << param.name;
}

using FolderParam = std::tuple<DiskKind, FolderCase>;

// Fills the disk that \p filler lies on to its last block with that file, then frees \p bytes of
// it again: what a file system keeps for its own bookkeeping is taken into account that way.
void leaveFree(const std::string &filler, std::uint64_t bytes)
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot make " + filler);
    }
    struct stat info
    {
    };
    for (off_t chunk = off_t{64} << 20; chunk >= 4096;) {
        if (::fstat(fd, &info) != 0) {
            break;
        }
        const int error = ::posix_fallocate(fd, info.st_size, chunk);
        if (error == ENOSPC) {
            chunk /= 2;
        } else if (error != 0) {
            ::close(fd);
            throw std::runtime_error("cannot fill the disk: " + std::string(std::strerror(error)));
        }
    }
    const bool freed =
        ::fstat(fd, &info) == 0 && ::ftruncate(fd, info.st_size - static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    if (!freed) {
        throw std::runtime_error("cannot free room on the disk");
    }
}

ino_t inodeOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return info.st_ino;
}

class FolderForbidsTheReplace : public testing::TestWithParam<FolderParam>
{
};

TEST_P(FolderForbidsTheReplace, WritesInPlaceOrEndsBeforeTheFirstByte)
{
    const auto &[kind, param] = GetParam();
    requireDisk(kind);
    TempDir dir;
    const std::uint64_t mebibytes = kind == DiskKind::Xfs ? 320 : 64; // xfs takes no less
    const ScratchDisk disk(kind, dir.file("disk"), mebibytes << 20);
    const std::string folder = disk.root() + "/ordner";
    makeFolder(folder);
    const std::string chosen = folder + "/liste.txt";
    const std::string output = chosen + "2";
    const Sample sample = sampleOfLines(kLines, shortLine);
    ASSERT_GT(sample.expected.size(), 2 * kFileSizeLimit);
    writeFile(chosen, sample.input);
    const std::string earlier(sample.expected.size(), 'E');
    ChildLimits limits = memoryCeiling();
    switch (param.folder) {
    case Folder::Sticky:
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        ASSERT_EQ(::chown(chosen.c_str(), kUser, kUser), 0);
        writeFile(output, earlier);
        ASSERT_EQ(::chown(output.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
        limits.user = ChildUser{kUser, kUser, {kUser}};
        break;
    case Folder::AppendOnly:
    case Folder::Immutable:
        writeFile(output, earlier);
        setInodeFlags(folder, param.folder == Folder::AppendOnly ? FS_APPEND_FL : FS_IMMUTABLE_FL);
        break;
    case Folder::BindMountedAtIt: {
        const std::string elsewhere = disk.root() + "/anderswo";
        writeFile(elsewhere, earlier);
        writeFile(output, "");
        ASSERT_EQ(::mount(elsewhere.c_str(), output.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        break;
    }
    case Folder::RoomForOneOutput:
        writeFile(output, earlier);
        leaveFree(disk.root() + "/voll", earlier.size() / 2);
        ASSERT_LT(freeBytes(disk.root()), earlier.size()) << "the disk has room for two";
        break;
    }
    if (param.fileSizeLimit) {
        limits.fileSize = kFileSizeLimit;
    }
    const ino_t before = inodeOf(output);

    const ChildResult result = runBench(kSearchText, chosen, limits);

    ASSERT_TRUE(result.exited) << result.describe();
    if (param.fileSizeLimit) {
        EXPECT_EQ(result.exitCode, kExitNotSaved) << result.describe();
        EXPECT_EQ(result.standardError, notSavedLine(chosen));
        EXPECT_TRUE(readFile(output) == earlier)
            << "the earlier output is not as it was: " << readFile(output).size() << " bytes";
    } else {
        EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
        EXPECT_TRUE(readFile(output) == sample.expected)
            << "not the new output: " << readFile(output).size() << " bytes";
        EXPECT_EQ(inodeOf(output), before) << "not written in place";
    }
    EXPECT_EQ(readFile(chosen), sample.input);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"liste.txt", "liste.txt2"}));
}

const FolderCase kFolderCases[] = {
    {"Sticky", Folder::Sticky, false},
    {"AppendOnly", Folder::AppendOnly, false},
    {"Immutable", Folder::Immutable, false},
    {"BindMountedAtIt", Folder::BindMountedAtIt, false},
    {"RoomForOneOutput", Folder::RoomForOneOutput, false},
    {"StickyFileSizeLimit", Folder::Sticky, true},
    {"AppendOnlyFileSizeLimit", Folder::AppendOnly, true},
    {"ImmutableFileSizeLimit", Folder::Immutable, true},
    {"BindMountedAtItFileSizeLimit", Folder::BindMountedAtIt, true},
    {"RoomForOneOutputFileSizeLimit", Folder::RoomForOneOutput, true},
};

INSTANTIATE_TEST_SUITE_P(Folders, FolderForbidsTheReplace,
                         testing::Combine(testing::Values(DiskKind::Tmpfs, DiskKind::Ext4,
                                                          DiskKind::Xfs),
                                          testing::ValuesIn(kFolderCases)),
                         [](const testing::TestParamInfo<FolderParam> &row) {
                             return std::string(nameOf(std::get<0>(row.param))) + "_" +
                                    std::get<1>(row.param).name;
                         });

} // namespace
} // namespace korvani::test

// The file dialog's path rules and its memory between uses, in both platforms' styles.

#include "common/dialogpaths.h"

#include <gtest/gtest.h>

#include <string>

using korvani::DialogMemory;
using korvani::PathStyle;

namespace {

// One row of the table: typed, entered while the dialog is in folder, must give path under the
// rules of style; name becomes part of the test's name.
struct Join
{
    const char *name;
    PathStyle style;
    std::string folder;
    std::string typed;
    std::string path;
};

class JoinDialogPath : public testing::TestWithParam<Join>
{
};

TEST_P(JoinDialogPath, FolderAndNameOrAFullPath)
{
    const Join &c = GetParam();
    EXPECT_EQ(korvani::joinDialogPath(c.folder, c.typed, c.style), c.path);
}

// A Windows text counts as full when it starts with a drive, a colon and either slash, or with two
// backslashes: "D:/y.txt" stays as typed, but "C:b" is appended and gives "C:\Daten\C:b". A
// separator is added only where the folder lacks one, and none before a name without a folder. The
// umlaut literals are split because a hex escape would otherwise take the "be" of "ber" as further
// digits.
INSTANTIATE_TEST_SUITE_P(
    Paths, JoinDialogPath,
    testing::Values(
        Join{"WindowsName", PathStyle::Windows, "C:\\Daten", "liste.txt", "C:\\Daten\\liste.txt"},
        Join{"WindowsFolderWithSeparator", PathStyle::Windows, "C:\\", "liste.txt",
             "C:\\liste.txt"},
        Join{"WindowsTypedFullPath", PathStyle::Windows, "C:\\Daten", "D:\\x\\y.txt",
             "D:\\x\\y.txt"},
        Join{"WindowsTypedFullPathWithSlash", PathStyle::Windows, "C:\\Daten", "D:/y.txt",
             "D:/y.txt"},
        Join{"WindowsTypedShare", PathStyle::Windows, "C:\\Daten", "\\\\server\\a\\b.txt",
             "\\\\server\\a\\b.txt"},
        Join{"WindowsRelativeSubfolder", PathStyle::Windows, "C:\\Daten", "alt\\b.txt",
             "C:\\Daten\\alt\\b.txt"},
        Join{"WindowsDriveWithoutSeparatorIsNotFull", PathStyle::Windows, "C:\\Daten", "C:b",
             "C:\\Daten\\C:b"},
        Join{"WindowsUmlauts", PathStyle::Windows,
             "C:\\\xC3\x9C"
             "ber",
             "\xC3\xA4.txt",
             "C:\\\xC3\x9C"
             "ber\\\xC3\xA4.txt"},
        Join{"PosixName", PathStyle::Posix, "/home/a", "liste.txt", "/home/a/liste.txt"},
        Join{"PosixTypedFullPath", PathStyle::Posix, "/home/a", "/tmp/b", "/tmp/b"},
        Join{"PosixBackslashIsAName", PathStyle::Posix, "/home/a", "\\b", "/home/a/\\b"},
        Join{"NoFolder", PathStyle::Posix, "", "b", "b"}),
    [](const testing::TestParamInfo<Join> &row) { return std::string(row.param.name); });

// Runs the memory through confirm, cancel and confirm again; each step builds on the state the one
// before it left.
TEST(DialogMemory, ConfirmKeepsThePathAndItsFolderCancelForgetsOnlyThePath)
{
    DialogMemory memory(PathStyle::Windows);
    EXPECT_EQ(memory.fileName(), "");
    EXPECT_EQ(memory.initialDir(), "");

    memory.confirmed("C:\\Daten\\liste.txt");
    EXPECT_EQ(memory.fileName(), "C:\\Daten\\liste.txt");
    EXPECT_EQ(memory.initialDir(), "C:\\Daten\\");

    memory.cancelled();
    EXPECT_EQ(memory.fileName(), "");
    EXPECT_EQ(memory.initialDir(), "C:\\Daten\\") << "the next use opens in the same folder";

    // Windows style also splits at a forward slash, and the folder keeps the slash as it was
    // written.
    memory.confirmed("D:/Neu/b.txt");
    EXPECT_EQ(memory.initialDir(), "D:/Neu/");
}

// The second path has no separator and so names no folder; "/srv/" from the first one must
// survive, though the file name is replaced.
TEST(DialogMemory, APathWithoutFolderLeavesTheInitialFolder)
{
    DialogMemory memory(PathStyle::Posix);
    memory.confirmed("/srv/a.txt");
    memory.confirmed("b.txt");
    EXPECT_EQ(memory.fileName(), "b.txt");
    EXPECT_EQ(memory.initialDir(), "/srv/");
}

// In Posix style the backslash belongs to the name "a\b.txt", so the folder ends at the last
// forward slash.
TEST(DialogMemory, PosixBackslashIsNoSeparator)
{
    DialogMemory memory(PathStyle::Posix);
    memory.confirmed("/srv/a\\b.txt");
    EXPECT_EQ(memory.initialDir(), "/srv/");
}

} // namespace

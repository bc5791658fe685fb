// The names a path may hold: outside ASCII, outside valid UTF-16, beyond MAX_PATH, of devices and
// of files that are not there, and the file ids that tell the loaded file from every other.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/windows/filetest.h"
#include "removal/windows/win32calls.h"
#include "support/listlines.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"
#include "text/wtf8.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::createWide;
using test::exists;
using test::Handle;
using test::linesOf;
using test::readWide;
using test::wide;
using test::writeWide;

// ---- Names outside ASCII, and paths that name no file ----

// A name as UTF-8 bytes and as the UTF-16 that Windows must see, both spelled out code by code.
struct NameCase
{
    const char *label;
    const char *utf8;
    const wchar_t *utf16;
};

void PrintTo(const NameCase &name, std::ostream *out)
{
    *out << name.label;
}

class NamesOutsideAscii : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NamesOutsideAscii, TheUtf8PathLoadsAndSavesTheFileTheWideNameCreated)
{
    test::TempDir dir;
    const std::wstring folder = wide(dir.folder()) + L"\\" + GetParam().utf16;
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
    const std::wstring file = folder + L"\\" + GetParam().utf16 + L".txt";
    writeWide(file, "eins\nzwei\r\n");

    const std::string path =
        dir.folder() + "\\" + GetParam().utf8 + "\\" + GetParam().utf8 + ".txt";
    {
        TLineList list;
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), (std::vector<std::string>{"eins", "zwei"}));
        list.Delete(0);
        list.SaveToFile(path + "2");
    }
    // Read once the list has let go of it: until then no other open may share it.
    EXPECT_EQ(readWide(file + L"2"), "zwei\r\n");
    EXPECT_EQ(readWide(file), "eins\nzwei\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NamesOutsideAscii,
    ::testing::Values(NameCase{"Umlauts",
                               "B\xC3\xBC"
                               "cher \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F Stra\xC3\x9F"
                               "e",
                               L"B\u00FCcher \u00E4\u00F6\u00FC\u00DF Stra\u00DFe"},
                      NameCase{"CapitalUmlauts", "\xC3\x84\xC3\x96\xC3\x9C", L"\u00C4\u00D6\u00DC"},
                      NameCase{"Cyrillic", "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB",
                               L"\u0416\u0443\u0440\u043D\u0430\u043B"},
                      NameCase{"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                               L"\u65E5\u672C\u8A9E"},
                      // Outside the first plane: four UTF-8 bytes, a surrogate pair in UTF-16.
                      NameCase{"BeyondTheBasicPlane", "\xF0\x9F\x93\x84", L"\xD83D\xDCC4"}),
    [](const auto &row) { return std::string(row.param.label); });

// Paths that cannot name a file. Each must fail rather than reach some other file.
struct BadPath
{
    const char *label;
    std::string tail;
};

void PrintTo(const BadPath &path, std::ostream *out)
{
    *out << path.label;
}

class UnusablePaths : public ::testing::TestWithParam<BadPath>
{
};

TEST_P(UnusablePaths, FailToLoadAndToSaveAndCreateNothing)
{
    test::TempDir dir;
    const std::string path = dir.folder() + "\\" + GetParam().tail;
    TLineList list;
    list.setText("a\n");
    try {
        list.LoadFromFile(path);
        ADD_FAILURE() << "load did not fail";
    } catch (const OpenError &error) {
        EXPECT_EQ(error.path(), path);
    }
    try {
        list.SaveToFile(path);
        ADD_FAILURE() << "save did not fail";
    } catch (const CreateError &error) {
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnusablePaths,
    ::testing::Values(BadPath{"TruncatedSequence", "a\xC3"}, BadPath{"LoneContinuation", "\x80"},
                      BadPath{"BrokenSequence", "\xC3(b"}, BadPath{"Overlong", "\xC0\xAF"},
                      // A pair has its own four bytes: its halves'
                      // three bytes each are a second spelling.
                      BadPath{"PairAsTwoSurrogates", "\xED\xA0\xBD\xED\xB3\x84"},
                      BadPath{"Latin1Umlaut", "M\xFCller.txt"},
                      // Windows would see only "a" and create it.
                      BadPath{"EmbeddedNul", std::string("a\0b", 3)}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- Names that are not valid UTF-16 ----

// The path the file dialog makes of a name the system gave it.
std::string pathFromTheDialog(const std::wstring &name)
{
    return wtf8::fromUtf16(std::u16string(name.begin(), name.end()));
}

std::vector<std::wstring> g_openedNames;

HANDLE WINAPI recordingCreateFile(LPCWSTR name, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE templateFile)
{
    g_openedNames.emplace_back(name);
    return win32::realSystemCalls().createFileW(name, access, share, security, disposition, flags,
                                                templateFile);
}

// A name holding a lone surrogate, and its sibling: the same name with U+FFFD in its place.
struct SurrogateName
{
    const char *label;
    const wchar_t *chosen;
    const wchar_t *sibling;
};

void PrintTo(const SurrogateName &name, std::ostream *out)
{
    *out << name.label;
}

class LoneSurrogates : public ::testing::TestWithParam<SurrogateName>
{
};

// NTFS holds such a name and the list must open that very file. Wine's file systems cannot hold
// it: then the name must still reach CreateFileW as it is and fail there, rather than open the
// sibling.
TEST_P(LoneSurrogates, APathFromTheDialogOpensThatNameAndNeverItsSibling)
{
    test::TempDir dir;
    const std::wstring chosen = wide(dir.folder()) + L"\\" + GetParam().chosen;
    const std::wstring sibling = wide(dir.folder()) + L"\\" + GetParam().sibling;
    ASSERT_TRUE(createWide(sibling, "Geschwister Muster\nzwei\n")) << "error " << ::GetLastError();
    const bool systemHoldsTheName = createWide(chosen, "eins\nMuster\ndrei");

    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().createFileW = recordingCreateFile;
    g_openedNames.clear();
    const std::string path = pathFromTheDialog(chosen);
    TLineList list;
    list.setText("kept\n");
    if (systemHoldsTheName) {
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), (std::vector<std::string>{"eins", "Muster", "drei"}));
        list.Delete(1);
        list.SaveToFile(path + "2");
        EXPECT_EQ(readWide(chosen + L"2"), "eins\r\ndrei\r\n");
        EXPECT_EQ(readWide(chosen), "eins\nMuster\ndrei");
    } else {
        EXPECT_THROW(list.LoadFromFile(path), OpenError);
        EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
        EXPECT_THROW(list.SaveToFile(path + "2"), CreateError);
    }
    // Where the output's folder is there, the save goes on to make its new output beside the
    // output's name, named after it; nothing else is opened.
    ASSERT_GE(g_openedNames.size(), 2u);
    EXPECT_EQ(std::vector<std::wstring>(g_openedNames.begin(), g_openedNames.begin() + 2),
              (std::vector<std::wstring>{chosen, chosen + L"2"}));
    EXPECT_LE(g_openedNames.size(), 3u);
    for (std::size_t i = 2; i < g_openedNames.size(); ++i) {
        EXPECT_TRUE(g_openedNames[i].starts_with(chosen + L"2.korvani-") &&
                    g_openedNames[i].ends_with(L".part"))
            << ::testing::PrintToString(g_openedNames[i]);
    }
    EXPECT_EQ(readWide(sibling), "Geschwister Muster\nzwei\n");
    EXPECT_FALSE(exists(sibling + L"2"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LoneSurrogates,
    ::testing::Values(
        SurrogateName{"LoneHigh", L"x\xD800.txt", L"x\xFFFD.txt"},
        SurrogateName{"LoneLow", L"x\xDFFF.txt", L"x\xFFFD.txt"},
        SurrogateName{"HighBeforeAPair", L"\xD83D\xD83D\xDCC4.txt", L"\xFFFD\xD83D\xDCC4.txt"},
        SurrogateName{"InTheFolder", L"ordner\xDC00\\in.txt", L"ordner\xFFFD\\in.txt"}),
    [](const auto &row) { return std::string(row.param.label); });

// Names that Windows resolves to the very file that was loaded.
class SameFile : public ::testing::TestWithParam<const char *>
{
};

TEST_P(SameFile, SavingOverTheLoadedFileIsACreateFailureAndKeepsItsBytes)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard")).c_str(), wide(input).c_str(), nullptr))
        << "error " << ::GetLastError();

    TLineList list;
    list.LoadFromFile(input);
    list.Delete(0);
    // While the list holds the loaded file open, no open for writing could share it: the name is
    // looked at first and refused as the loaded file, never opened for writing nor waited for as
    // a file that another program holds. A failed load lets go of the file but keeps the lines
    // and whose they are, so that the same-file check must refuse it then too.
    try {
        list.SaveToFile(dir.file(GetParam()));
        ADD_FAILURE() << "saved over the loaded file";
    } catch (const CreateError &failure) {
        EXPECT_NE(std::string(failure.what()).find("is the file that was loaded"),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);
    EXPECT_THROW(list.SaveToFile(dir.file(GetParam())), CreateError);
    EXPECT_EQ(test::readFile(input), "keep\nme");
}

INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         ::testing::Values("in.txt", "hard", "IN.TXT", "in.txt.",
                                           "sub\\..\\in.txt"));

TEST(NotADiskFile, DevicesAreOpenAndCreateFailures)
{
    TLineList list;
    list.setText("a\n");
    for (const char *device : {"NUL", "\\\\.\\NUL"}) {
        EXPECT_THROW(list.LoadFromFile(device), OpenError) << device;
        EXPECT_THROW(list.SaveToFile(device), CreateError) << device;
    }
}

TEST(LongPaths, APathBeyondMaxPathLoadsAndSaves)
{
    test::TempDir dir;
    std::wstring folder = L"\\\\?\\" + wide(dir.folder());
    std::string path = dir.folder();
    while (path.size() <= MAX_PATH + 20) {
        const std::string name(40, 'k');
        folder += L"\\" + std::wstring(name.begin(), name.end());
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "error " << ::GetLastError();
        // Forward slashes, as a file dialog may deliver them: they must still be understood.
        path += "/" + name;
    }
    writeWide(folder + L"\\lang.txt", "a\rb\n");
    path += "/lang.txt";

    TLineList list;
    list.LoadFromFile(path);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"a", "b"}));
    list.SaveToFile(path + "2");
    EXPECT_EQ(readWide(folder + L"\\lang.txt2"), "a\r\nb\r\n");
}

// ---- File ids: 128 bits where the system has them, the 64-bit index otherwise ----

BOOL WINAPI noFileIdInfo(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
{
    // What Windows 7 answers for FileIdInfo.
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WINAPI zeroFileIdInfo(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandleEx(file, kind, info, size);
    if (ok && kind == FileIdInfo) {
        auto *id = static_cast<FILE_ID_INFO *>(info);
        std::memset(id->FileId.Identifier, 0, sizeof id->FileId.Identifier);
    }
    return ok;
}

BOOL WINAPI zeroFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->nFileIndexHigh = 0;
    info->nFileIndexLow = 0;
    return ok;
}

// ReFS: the 64-bit index of two files may be the same; only the 128-bit id tells them apart.
BOOL WINAPI sharedFileIndex(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->nFileIndexHigh = 0;
    info->nFileIndexLow = 7;
    return ok;
}

struct IdCase
{
    const char *label;
    decltype(win32::SystemCalls::getFileInformationByHandleEx) idInfo; // null: the real call
    decltype(win32::SystemCalls::getFileInformationByHandle) index;    // null: the real call
    bool needsIdInfo; // the case relies on the system giving FileIdInfo
};

void PrintTo(const IdCase &idCase, std::ostream *out)
{
    *out << idCase.label;
}

class FileIds : public ::testing::TestWithParam<IdCase>
{
protected:
    void SetUp() override
    {
        FILE_ID_INFO id{};
        test::TempDir dir;
        test::writeFile(dir.file("probe"), "p");
        const Handle probe(::CreateFileW(wide(dir.file("probe")).c_str(), GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (GetParam().needsIdInfo &&
            !::GetFileInformationByHandleEx(probe.get(), FileIdInfo, &id, sizeof id)) {
            GTEST_SKIP() << "the system gives no FileIdInfo (error " << ::GetLastError() << ")";
        }
        if (GetParam().idInfo != nullptr) {
            win32::systemCalls().getFileInformationByHandleEx = GetParam().idInfo;
        }
        if (GetParam().index != nullptr) {
            win32::systemCalls().getFileInformationByHandle = GetParam().index;
        }
    }

    test::ScopedCalls<win32::SystemCalls> m_forced{win32::systemCalls()};
};

// The loaded file stays protected by whichever id the system gives, and a file that is not the
// loaded one is never taken for it.
TEST_P(FileIds, TellTheLoadedFileFromOthers)
{
    test::TempDir dir;
    const std::string input = dir.file("in.txt");
    test::writeFile(input, "keep\nme");
    test::writeFile(dir.file("other.txt"), "old");
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("hard")).c_str(), wide(input).c_str(), nullptr))
        << "error " << ::GetLastError();
    TLineList list;
    list.LoadFromFile(input);
    list.Delete(0);
    // A failed load lets go of the loaded file, which no open could share before, but keeps the
    // lines and whose they are: the ids alone must tell the loaded file from the others now.
    EXPECT_THROW(list.LoadFromFile(dir.file("missing")), OpenError);

    list.SaveToFile(dir.file("other.txt"));
    EXPECT_EQ(test::readFile(dir.file("other.txt")), "me\r\n");
    const bool idsKnown = GetParam().index != zeroFileIndex;
    if (idsKnown) {
        EXPECT_THROW(list.SaveToFile(dir.file("hard")), CreateError);
        EXPECT_EQ(test::readFile(input), "keep\nme");
    }
}

INSTANTIATE_TEST_SUITE_P(
    SameFile, FileIds,
    ::testing::Values(IdCase{"AsTheSystemGivesThem", nullptr, nullptr, false},
                      IdCase{"By128BitIdWhereTheIndexIsShared", nullptr, sharedFileIndex, true},
                      IdCase{"ByTheIndexWithoutFileIdInfo", noFileIdInfo, nullptr, false},
                      IdCase{"ByTheIndexWhenTheIdIsZero", zeroFileIdInfo, nullptr, false},
                      IdCase{"NotAtAllWhenEveryIdIsZero", zeroFileIdInfo, zeroFileIndex, false}),
    [](const auto &row) { return std::string(row.param.label); });

// A failure keeps the system's error that caused it: a missing file is told from a missing
// folder without reading the developer's text.
TEST(Cause, AFailureKeepsTheSystemsError)
{
    test::TempDir dir;
    TLineList list;
    list.setText("a\n");
    try {
        list.LoadFromFile(dir.file("fehlt.txt"));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const OpenError &error) {
        EXPECT_EQ(error.cause(), systemError(ERROR_FILE_NOT_FOUND)) << error.what();
    }
    try {
        list.SaveToFile(dir.file("fehlt") + "\\out.txt");
        ADD_FAILURE() << "a save into a missing folder succeeded";
    } catch (const CreateError &error) {
        EXPECT_EQ(error.cause(), systemError(ERROR_PATH_NOT_FOUND)) << error.what();
    }
}

} // namespace
} // namespace korvani
